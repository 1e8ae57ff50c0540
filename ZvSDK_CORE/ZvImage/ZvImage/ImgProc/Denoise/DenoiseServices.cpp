// Denoising services of the exported entries.
#include "ZvServices.h"

#include "Noise.h"
#include "RemoveNoise.h"

namespace zvsvc {

bool noise(cv::Mat& m, int level)
{
    return CNoise::Noise(m, level);
}

bool removeNoise(cv::Mat& m, int passes, int kernelSize)
{
    return CRemoveNoise::removeNoise(m, m, passes, kernelSize);
}

}  // namespace zvsvc
