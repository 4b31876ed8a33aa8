#include "engine/mpv/EngineOptions.h"

#include "player/PlayerObjectModel.h"

#include <QDir>
#include <QFileInfo>

#include <mpv/client.h>

namespace {

void setOption(mpv_handle *h, const char *name, const char *value)
{
    const int rc = mpv_set_option_string(h, name, value);
    if (rc < 0)
        throw PlayerError(QStringLiteral("再生エンジンの設定 %1 を適用できません: %2")
                              .arg(QString::fromUtf8(name), QString::fromUtf8(mpv_error_string(rc))));
}

// An embedded engine: nothing of the user's mpv setup, no scripts, no controller or key
// bindings of its own, no terminal output.
void setEmbeddedOnly(mpv_handle *h)
{
    setOption(h, "config", "no");
    setOption(h, "load-scripts", "no");
    // The built-in scripts load even without user scripts.
    setOption(h, "load-stats-overlay", "no");
    setOption(h, "load-osd-console", "no");
    setOption(h, "load-auto-profiles", "no");
    setOption(h, "input-default-bindings", "no");
    setOption(h, "input-vo-keyboard", "no");
    setOption(h, "osc", "no");
    setOption(h, "osd-level", "0");
    setOption(h, "terminal", "no");
    setOption(h, "idle", "yes");
    setOption(h, "keep-open", "no");
    setOption(h, "resume-playback", "no");
}

void setPageResolver(mpv_handle *h, const QString &pageResolver)
{
    // The one helper that may run: the engine's page resolver (its built-in script, which
    // loads without the user's scripts), for an http or https address that is no media,
    // where yt-dlp is installed. It runs that program by its absolute path, found once at
    // start, and searches no folder of its own (config=no). What it makes of a page is
    // checked before the engine opens it (ResolvedAddress).
    if (pageResolver.isEmpty()) {
        setOption(h, "ytdl", "no");
    } else {
        setOption(h, "ytdl", "yes");
        // As a map, so that no character of the path is read as a separator.
        QByteArray key = "ytdl_hook-ytdl_path";
        QByteArray value = pageResolver.toUtf8();
        char *keys[] = {key.data()};
        mpv_node values[1];
        values[0].format = MPV_FORMAT_STRING;
        values[0].u.string = value.data();
        mpv_node_list list{1, values, keys};
        mpv_node map;
        map.format = MPV_FORMAT_NODE_MAP;
        map.u.list = &list;
        const int rc = mpv_set_option(h, "script-opts", MPV_FORMAT_NODE, &map);
        if (rc < 0)
            throw PlayerError(QStringLiteral("再生エンジンの設定 script-opts を適用できません: %1")
                                  .arg(QString::fromUtf8(mpv_error_string(rc))));
    }
}

// What a file may open, and how files play.
void setPlayback(mpv_handle *h)
{
    // A file opened here is read, and nothing it names: its bytes may say "edit list",
    // "playlist" or "cue sheet" whatever its name, and would make the engine open network
    // addresses or other local files. (The header reader refuses the same opens.)
    setOption(h, "access-references", "no");
    // A stream's address that does not answer is said within seconds, not a minute.
    setOption(h, "network-timeout", "10");
    // Consecutive files of one audio format play on without a gap: the audio output stays
    // open between them (it is opened again where the format changes), and the next entry
    // of the engine's playlist is opened while the current one is ending.
    setOption(h, "gapless-audio", "weak");
    setOption(h, "prefetch-playlist", "yes");
    // Without a sound device every file would end at once with an audio error.
    setOption(h, "audio-fallback-to-null", "yes");
    // Without a GPU device every hardware decoder would be tried and fail for each file (and
    // some say so on the terminal).
    setOption(h, "hwdec", EngineOptions::gpuDevicePresent() ? "auto-safe" : "no");
    // Japanese first: the engine's own choice already follows it for most files, and the
    // track chooser (setTrackChooser) settles the rest before anything is decoded.
    setOption(h, "alang", "ja,jpn");
    setOption(h, "slang", "ja,jpn");
    // Subtitle files beside the media with its name, also with a language in it
    // (film.ja.srt), are loaded with it and listed as its tracks.
    setOption(h, "sub-auto", "exact");
    setOption(h, "volume", "50");
    // What the sound server's mixer shows: the program's name, and the stream named by the
    // media's title (by default the engine names itself in both).
    setOption(h, "audio-client-name", "saisei");
    // Loudness tags never make a file clip: the gain is lowered to its peak instead.
    setOption(h, "replaygain-clip", "yes");
    setOption(h, "title", "${media-title}");
}

void setVideoOutput(mpv_handle *h, MpvEngine::Output output, quint64 windowId)
{
    if (output == MpvEngine::Output::NativeWindow) {
        setOption(h, "wid", QByteArray::number(windowId).constData());
        // OpenGL through EGL on X11: probing the other GPU contexts closes a file
        // descriptor it never opened (stdin) when the output is torn down, which
        // later breaks an unrelated connection. The x11 output is the last resort
        // where the display has no usable GL.
        setOption(h, "vo", "gpu,x11");
        setOption(h, "gpu-context", "x11egl");
        // Mouse input must reach our widget, or clicks on the video never arrive.
        setOption(h, "input-cursor", "no");
        setOption(h, "cursor-autohide", "no");
    } else {
        setOption(h, "vo", "libmpv");
    }
    if (output == MpvEngine::Output::RenderSoftware) {
        // The software output's own turn of a picture aborts the engine: the control turns
        // each file with a filter instead (Tracks::uprightFilter).
        setOption(h, "video-rotate", "no");
        // Each frame is scaled and converted by the CPU. swscale's fast bilinear scaler
        // reads two source lines per line it makes: a 720p film in full screen costs about
        // two thirds of the default (zimg, bicubic), and a 16000 x 16000 picture is made
        // small in 60 ms instead of 1.6 s (longer than a picture is shown). Measured with
        // bench/software-video.sh.
        setOption(h, "sws-allow-zimg", "no");
        setOption(h, "sws-scaler", "fast-bilinear");
        setOption(h, "sws-fast", "yes");
    }
}

} // namespace

void EngineOptions::setEmbedded(mpv_handle *h, MpvEngine::Output output, quint64 windowId, const QString &pageResolver)
{
    setEmbeddedOnly(h);
    setPageResolver(h, pageResolver);
    setPlayback(h);
    setVideoOutput(h, output, windowId);
}

bool EngineOptions::gpuDeviceVisible(const QString &devices)
{
    const QDir dri(devices + QStringLiteral("/dri"));
    return !dri.entryList({QStringLiteral("card*"), QStringLiteral("renderD*")}, QDir::System | QDir::Files).isEmpty()
        || QFileInfo::exists(devices + QStringLiteral("/nvidiactl"));
}

bool EngineOptions::gpuDevicePresent()
{
    static const bool present = gpuDeviceVisible(QStringLiteral("/dev"));
    return present;
}
