#pragma once
// Encoders of interleaved 32-bit float samples (-1 to 1) to MPEG audio frames: Layer III over
// libmp3lame, Layer II over libtwolame. The frames carry no tags and no header frame: they are
// joined into a longer stream whose header frame the merge writes.

#include "codec/AudioFormat.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace varnholt {

class IEncoder {
public:
    virtual ~IEncoder() = default;
    // Encodes `samples` (whole sample frames in the settings' format) and appends the frames
    // that are ready to `out`. False, with Error() set, when the library fails.
    virtual bool Encode(std::span<const float> samples, std::vector<std::uint8_t>& out) = 0;
    // Appends the last frames; nothing can follow.
    virtual bool Flush(std::vector<std::uint8_t>& out) = 0;
    virtual const std::string& Error() const = 0;
};

// An encoder for `settings`: Layer III or Layer II; nullptr, with `error` saying why, for
// another layer or settings the library refuses.
std::unique_ptr<IEncoder> MakeEncoder(const EncoderSettingsRec& settings, std::string& error);

} // namespace varnholt
