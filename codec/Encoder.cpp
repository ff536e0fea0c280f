/*
 * Puts lame (Layer III) and twolame (Layer II) behind one interface that takes interleaved float
 * samples and appends finished frames to a byte vector. The factory picks the class by layer index
 * and hands out only encoders whose library accepted the settings; a constructor records a refusal
 * as an error text and a null handle. The shared base makes room in the vector, lets the library
 * write there and trims the rest. After the last samples, one flush brings out what the library
 * still holds.
 */
#include "codec/Encoder.h"

#include <cstdarg>
#include <lame.h>
#include <twolame.h>

namespace varnholt {

namespace {

// The libraries' messages go nowhere: the core never talks to the user.
void Silent(const char* /*format*/, va_list /*args*/) {}

// Room for the frames of `frames` samples per channel, as lame's documentation asks.
std::size_t FrameRoom(std::size_t frames)
{
    // One and a quarter bytes per sample plus a fixed reserve: 1152 samples get 1152 + 288 + 7200
    // = 8640 bytes. The Layer II encoder uses the same bound.
    return frames + frames / 4 + 7200;
}

// Room for what an encoder still holds when it is flushed.
constexpr std::size_t FlushRoom = 7200;

// What both encoders share: the error text, and taking an encoder call's result.
class TEncoderBase : public IEncoder {
public:
    const std::string& Error() const override { return m_error; }

protected:
    // Keeps the pointer and not a copy, so the text has to outlive the encoder; the derived
    // classes pass string literals.
    explicit TEncoderBase(const char* layer) : m_layer(layer) {}

    // Runs `call(dest, room)`, an encoder call that writes up to `room` bytes at `dest` and
    // returns their count, behind what `out` holds; a negative count is its failure, and `out` is
    // then left as it was.
    template <typename Call>
    bool Append(std::vector<std::uint8_t>& out, std::size_t room, Call call)
    {
        const std::size_t at = out.size();
        // The library writes through a raw pointer, so the vector grows to the full room first and
        // is cut back afterwards: with 100 bytes held, a room of 8640 and 417 made, it ends at
        // 517. The pointer is taken after this resize, which may move the storage.
        out.resize(at + room);
        const int made = call(out.data() + at, static_cast<int>(room));
        // Zero is a normal result: the samples were taken but no frame is complete yet.
        if (made < 0) {
            out.resize(at);
            m_error =
                std::string("the ") + m_layer + " encoder failed (" + std::to_string(made) + ")";
            return false;
        }
        out.resize(at + static_cast<std::size_t>(made));
        return true;
    }

    std::string m_error;

private:
    const char* m_layer;
};

class TLameEncoder final : public TEncoderBase {
public:
    explicit TLameEncoder(const EncoderSettingsRec& settings)
        : TEncoderBase("Layer III"), m_channels(settings.Format.Channels)
    {
        m_lame = lame_init();
        if (m_lame == nullptr) {
            m_error = "cannot set up the Layer III encoder";
            return;
        }
        lame_set_errorf(m_lame, Silent);
        lame_set_debugf(m_lame, Silent);
        lame_set_msgf(m_lame, Silent);
        const auto rate = static_cast<int>(settings.Format.SampleRate);
        // The samples arrive at the output rate already. Naming it for both ends keeps lame from
        // resampling or choosing an output rate by itself; the MPEG version follows from the rate.
        lame_set_in_samplerate(m_lame, rate);
        lame_set_out_samplerate(m_lame, rate);
        lame_set_num_channels(m_lame, m_channels);
        lame_set_mode(m_lame, m_channels == 1 ? MONO : JOINT_STEREO);
        // The VBR tag is a frame ahead of the audio that has to be filled in after the end, while
        // this interface only appends. Automatic ID3 tags are off as well, so the output holds
        // audio frames alone.
        lame_set_bWriteVbrTag(m_lame, 0);
        lame_set_write_id3tag_automatic(m_lame, 0);
        // The library's switch turns the reservoir off, so the setting is inverted.
        lame_set_disable_reservoir(m_lame, settings.Reservoir ? 0 : 1);
        lame_set_error_protection(m_lame, settings.ErrorProtection ? 1 : 0);
        if (settings.Mode == BitRateMode::Constant) {
            lame_set_VBR(m_lame, vbr_off);
            lame_set_brate(m_lame, settings.BitRate);
        } else {
            lame_set_VBR(m_lame, vbr_default);
            lame_set_VBR_quality(m_lame, static_cast<float>(settings.VBRQuality));
        }
        // A refusal closes the handle and sets it to null, so Valid() says no and the destructor
        // does not close it a second time.
        if (lame_init_params(m_lame) < 0) {
            m_error = "the Layer III encoder refuses " + FormatText(settings.Format);
            lame_close(m_lame);
            m_lame = nullptr;
        }
    }
    ~TLameEncoder() override
    {
        if (m_lame != nullptr)
            lame_close(m_lame);
    }
    TLameEncoder(const TLameEncoder&) = delete;
    TLameEncoder& operator=(const TLameEncoder&) = delete;

    bool Valid() const { return m_lame != nullptr; }

    bool Encode(std::span<const float> samples, std::vector<std::uint8_t>& out) override
    {
        const std::size_t frames = samples.size() / m_channels;
        // No whole sample frame means success without a call to the library; the division above
        // also drops an incomplete last one.
        if (frames == 0)
            return true;
        const auto count = static_cast<int>(frames);
        // lame's interleaved call expects two channels, so mono goes through the call with
        // separate channels, which gets the same pointer twice.
        return Append(out, FrameRoom(frames), [&](std::uint8_t* dest, int room) {
            return m_channels == 1
                       ? lame_encode_buffer_ieee_float(m_lame, samples.data(), samples.data(),
                                                       count, dest, room)
                       : lame_encode_buffer_interleaved_ieee_float(m_lame, samples.data(), count,
                                                                   dest, room);
        });
    }

    bool Flush(std::vector<std::uint8_t>& out) override
    {
        return Append(out, FlushRoom, [this](std::uint8_t* dest, int room) {
            return lame_encode_flush(m_lame, dest, room);
        });
    }

private:
    lame_global_flags* m_lame = nullptr;
    std::uint8_t m_channels;
};

class TTwoLameEncoder final : public TEncoderBase {
public:
    explicit TTwoLameEncoder(const EncoderSettingsRec& settings)
        : TEncoderBase("Layer II"), m_channels(settings.Format.Channels)
    {
        m_twolame = twolame_init();
        if (m_twolame == nullptr) {
            m_error = "cannot set up the Layer II encoder";
            return;
        }
        const auto rate = static_cast<int>(settings.Format.SampleRate);
        twolame_set_verbosity(m_twolame, 0);
        twolame_set_num_channels(m_twolame, m_channels);
        twolame_set_in_samplerate(m_twolame, rate);
        twolame_set_out_samplerate(m_twolame, rate);
        // Index 3 selects MPEG 1, every other value MPEG 2.
        twolame_set_version(m_twolame,
                            settings.Format.VersionIndex == 3 ? TWOLAME_MPEG1 : TWOLAME_MPEG2);
        twolame_set_mode(m_twolame, m_channels == 1 ? TWOLAME_MONO : TWOLAME_JOINT_STEREO);
        // Layer II is made at a constant bit rate, so Mode and VBRQuality are not read here.
        twolame_set_bitrate(m_twolame, settings.BitRate);
        // Success is exactly 0 here, while lame signals failure by a negative value. Layer II
        // permits only certain pairings of bit rate and channel count, so the message names the
        // bit rate too.
        if (twolame_init_params(m_twolame) != 0) {
            m_error = "the Layer II encoder refuses " + FormatText(settings.Format) + " at " +
                      std::to_string(settings.BitRate) + " kbit/s";
            twolame_close(&m_twolame);
            m_twolame = nullptr;
        }
    }
    ~TTwoLameEncoder() override
    {
        if (m_twolame != nullptr)
            twolame_close(&m_twolame);
    }
    TTwoLameEncoder(const TTwoLameEncoder&) = delete;
    TTwoLameEncoder& operator=(const TTwoLameEncoder&) = delete;

    bool Valid() const { return m_twolame != nullptr; }

    bool Encode(std::span<const float> samples, std::vector<std::uint8_t>& out) override
    {
        const std::size_t frames = samples.size() / m_channels;
        if (frames == 0)
            return true;
        // One call serves mono and stereo: the count is per channel, and the library knows the
        // channel count from the constructor's set-up.
        return Append(out, FrameRoom(frames), [&](std::uint8_t* dest, int room) {
            return twolame_encode_buffer_float32_interleaved(m_twolame, samples.data(),
                                                             static_cast<int>(frames), dest, room);
        });
    }

    bool Flush(std::vector<std::uint8_t>& out) override
    {
        return Append(out, FlushRoom, [this](std::uint8_t* dest, int room) {
            return twolame_encode_flush(m_twolame, dest, room);
        });
    }

private:
    twolame_options* m_twolame = nullptr;
    std::uint8_t m_channels;
};

// A template, so that Valid() is called on the concrete class before the pointer becomes an
// IEncoder. On failure the text is copied out first, because the encoder is destroyed on return.
template <typename Encoder>
std::unique_ptr<IEncoder> Checked(std::unique_ptr<Encoder> encoder, std::string& error)
{
    if (encoder->Valid())
        return encoder;
    error = encoder->Error();
    return nullptr;
}

} // namespace

std::unique_ptr<IEncoder> MakeEncoder(const EncoderSettingsRec& settings, std::string& error)
{
    // A count of 0 must not get past this point, because both Encode methods divide by it.
    if (settings.Format.Channels != 1 && settings.Format.Channels != 2) {
        error = "cannot encode " + std::to_string(settings.Format.Channels) + " channels";
        return nullptr;
    }
    switch (settings.Format.LayerIndex) {
    case 1:
        return Checked(std::make_unique<TLameEncoder>(settings), error);
    case 2:
        return Checked(std::make_unique<TTwoLameEncoder>(settings), error);
    // Layer I (index 3) and the reserved index 0 end here.
    default:
        error = "cannot encode " + FormatText(settings.Format);
        return nullptr;
    }
}

} // namespace varnholt
