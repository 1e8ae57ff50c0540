#pragma once
#include <map>
#include <memory>
#include <string>

#include "IRender.h"

namespace qvxrender {

// The module object: renderer kinds and the renderers made, by key.
class QvxRender {
public:
    QvxRender();
    ~QvxRender();

    long renderCount() const { return static_cast<long>(kinds_.size()); }
    const char* renderName(long id) const;
    // Makes and registers a renderer; writes its key into keyOut.
    long createRender(char* keyOut, long id, ColorSpaceType cs, int width, int height,
                      IWindow* window);
    std::shared_ptr<IRender> find(const char* key) const;
    // Removes the renderer from the map and hands it over; null when unknown.
    std::shared_ptr<IRender> take(const char* key);
    // Every renderer still registered, emptied from the map.
    std::map<std::string, std::shared_ptr<IRender>> takeAll();

private:
    std::map<int, std::string> kinds_;
    std::map<std::string, std::shared_ptr<IRender>> renders_;
    int counter_ = 0;
};

}  // namespace qvxrender
