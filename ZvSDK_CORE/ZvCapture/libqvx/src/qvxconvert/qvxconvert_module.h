#pragma once
#include <map>
#include <memory>
#include <string>

#include "idecoder.h"

// Module object: the decoder kinds and the registry of keyed decoders.
class Qvxconvert {
public:
    Qvxconvert();
    ~Qvxconvert();

    long decoderCount() const { return static_cast<long>(m_kinds.size()); }
    const char* decoderName(long id) const;
    long supportType(long id, MediaType type, long& supported) const;
    long defaultColorspace(long id, MediaType type, ColorSpaceType& cs) const;

    long createDecoder(char* keyOut, long id, MediaType type, int width, int height,
                       ColorSpaceType output);
    std::shared_ptr<IDecoder> find(const std::string& key) const;
    // Removes the key; the caller uninitialises the decoder outside the lock.
    std::shared_ptr<IDecoder> take(const std::string& key);
    std::map<std::string, std::shared_ptr<IDecoder>> takeAll();

private:
    int m_counter = 0;
    std::map<long, std::string> m_kinds;
    std::map<std::string, std::shared_ptr<IDecoder>> m_decoders;
};
