#include "cli/outlinejob.h"

#include "core/outlinepasses.h"
#include "decode/picturedecoder.h"
#include "export/bitmapwriter.h"

#include <QFile>
#include <QRegularExpression>
#include <cstring>

namespace {

class ProgressHost final : public PassHost
{
public:
    explicit ProgressHost(const ProgressSink& sink)
        : sink_(sink)
    { }
    void setCaption(std::string_view text) override
    {
        if (sink_)
            sink_(text);
    }
    void processEvents() override { }

private:
    const ProgressSink& sink_;
};

} // namespace

std::optional<ColorValue> ParseHexColor(const QString& text)
{
    static const QRegularExpression pattern(
        QStringLiteral("^#([0-9A-Fa-f]{2})([0-9A-Fa-f]{2})([0-9A-Fa-f]{2})$"));
    const auto m = pattern.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    auto channel = [&m](int i) { return std::uint8_t(m.captured(i).toUInt(nullptr, 16)); };
    return MakeColor(channel(1), channel(2), channel(3));
}

bool OutlineFile(const QString& input, const QString& output, const OutlineOptions& options,
    const ProgressSink& progress, QString* error)
{
    PictureSurface source;
    QString why;
    if (!DecodePicture(input, kWhite, source, &why)) {
        *error = QStringLiteral("cannot read picture: %1").arg(why);
        return false;
    }
    try {
        WorkingState state;
        state.ImageWidth = source.width();
        state.ImageHeight = source.height();
        state.BackgroundColor = options.background.value_or(source.getPixel(0, 0));
        state.EdgeColor = options.edge;
        PictureSurface result(source.width(), source.height());
        state.PixelBuffer.recreate(state.ImageHeight, state.ImageWidth);

        ProgressHost host(progress);
        RunOutlinePasses(state, source, result, host, options.removeCorners);
        SaveBitmap(state, QFile::encodeName(output).toStdString());
    } catch (const BitmapError& e) {
        *error
            = QStringLiteral("cannot write %1: %2").arg(output, QString::fromLocal8Bit(e.what()));
        return false;
    } catch (const std::bad_alloc&) {
        *error = QStringLiteral("not enough memory for a %1 × %2 picture")
                     .arg(source.width())
                     .arg(source.height());
        return false;
    }
    return true;
}
