#include "engine/view/ControlMenu.h"

#include "engine/MpvPlayerControl.h"
#include "engine/session/AbLoop.h"
#include "engine/session/PlaybackSession.h"
#include "engine/settings/ControlSettings.h"
#include "engine/tracks/DualMono.h"
#include "player/LocalPath.h"

#include "player/StreamAddress.h"

#include <QActionGroup>
#include <QInputDialog>
#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QProxyStyle>
#include <QStyleFactory>

namespace {

// The application's style, but a long menu scrolls: a file with 200 audio tracks would
// otherwise lay them out in columns that run off the screen.
class ScrollingMenuStyle : public QProxyStyle
{
public:
    ScrollingMenuStyle() : QProxyStyle(QStyleFactory::create(QApplication::style()->name())) {}

    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returnData) const override
    {
        if (hint == SH_Menu_Scrollable)
            return 1;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

// A menu text from outside (a track's title): an ampersand is shown, never taken as a mnemonic.
QString menuText(const QString &text)
{
    QString escaped = text;
    return escaped.replace(u'&', QStringLiteral("&&"));
}

} // namespace

ControlMenu::ControlMenu(MpvPlayerControl *control) : QMenu(control), m_control(control)
{
    setObjectName(QStringLiteral("controlMenu"));
    connect(this, &QMenu::aboutToShow, this, &ControlMenu::rebuild);
}

void ControlMenu::rebuild()
{
    clear();
    // The submenus of the last opening are children of this menu, not only its actions.
    qDeleteAll(findChildren<QMenu *>(Qt::FindDirectChildrenOnly));
    // A popup takes no font from the widget it belongs to: it shows the control's (the
    // window's) font, as the window's own menus do.
    setFont(m_control->font());
    // The groups of entries, in the order the menu shows them. A new group (playback speed,
    // resuming where a file was left) gets a function of its own and one more line here.
    addTrackMenus();
    addPlaybackEntries();
    addLoudnessMenu();
    addResumeSwitch();
    addPlaylistEntries();
    addLibraryEntries();
}

void ControlMenu::addLibraryEntries()
{
    addSeparator();
    QAction *search = addAction(QStringLiteral("ライブラリ検索... (Ctrl+F)"));
    search->setObjectName(QStringLiteral("librarySearch"));
    connect(search, &QAction::triggered, this, [this] { request([this] { m_control->openLibrarySearch(); }); });
    QAction *folder = addAction(QStringLiteral("フォルダをライブラリに追加..."));
    folder->setObjectName(QStringLiteral("addFolderToLibrary"));
    connect(folder, &QAction::triggered, this, &ControlMenu::chooseFolderForLibrary);
}

void ControlMenu::chooseFolderForLibrary()
{
    // A dialog of its own each time, as the playlist's save dialog is, and over the picture in
    // full screen.
    QFileDialog dialog(m_control->videoWidget()->window(), QStringLiteral("ライブラリに追加するフォルダ"));
    dialog.setObjectName(QStringLiteral("libraryFolderDialog"));
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    const QString folder = dialog.selectedFiles().constFirst();
    request([&] { m_control->addFolderToLibrary(folder); });
}

void ControlMenu::addLoudnessMenu()
{
    using Loudness = ControlSettings::Loudness;
    QMenu *menu = addMenu(QStringLiteral("音量の自動調整"));
    menu->setObjectName(QStringLiteral("loudness"));
    menu->setFont(font());
    auto *group = new QActionGroup(menu);
    const Loudness current = m_control->controlSettings().loudness();
    const std::pair<Loudness, QString> choices[] = {{Loudness::Off, QStringLiteral("オフ")},
                                                    {Loudness::Track, QStringLiteral("トラック")},
                                                    {Loudness::Album, QStringLiteral("アルバム")}};
    for (const auto &[loudness, text] : choices) {
        QAction *action = menu->addAction(text);
        action->setCheckable(true);
        action->setChecked(loudness == current);
        action->setActionGroup(group);
        connect(action, &QAction::triggered, this,
                [this, loudness] { request([&] { m_control->controlSettings().setLoudness(loudness); }); });
    }
}

void ControlMenu::askForAddress()
{
    auto *dialog = new QInputDialog(m_control);
    dialog->setObjectName(QStringLiteral("addressDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(m_control->window()->windowTitle());
    dialog->setLabelText(QStringLiteral("開くアドレス (http または https):"));
    dialog->setInputMode(QInputDialog::TextInput);
    dialog->resize(480, dialog->sizeHint().height());
    connect(dialog, &QInputDialog::textValueSelected, this, [this](const QString &typed) {
        const QString address = typed.trimmed();
        if (StreamAddress::isStream(address)) {
            Q_EMIT m_control->openRequested({address});
            return;
        }
        // A local file's URI is no stream either: files are added through the window.
        showRefusal(PlayerError(StreamAddress::isAddress(address)
                                    ? StreamAddress::refusal(address)
                                    : QStringLiteral("http または https のアドレスではありません: %1").arg(address)));
    });
    dialog->open();
}

void ControlMenu::addPlaybackEntries()
{
    addSeparator();
    QAction *open = addAction(QStringLiteral("URLを開く... (Ctrl+L)"));
    open->setObjectName(QStringLiteral("openAddress"));
    connect(open, &QAction::triggered, this, &ControlMenu::askForAddress);
    const AbLoop &loop = m_control->abLoop();
    const QString loopText = !loop.a()   ? QStringLiteral("A-B ループ: A を設定 (L)")
                             : !loop.b() ? QStringLiteral("A-B ループ: B を設定 (L)")
                                         : QStringLiteral("A-B ループを解除 (L)");
    QAction *abLoop = addAction(loopText);
    abLoop->setObjectName(QStringLiteral("abLoop"));
    abLoop->setEnabled(m_control->session().isOpen());
    connect(abLoop, &QAction::triggered, this, [this] { request([this] { m_control->stepAbLoop(); }); });
    QAction *shot = addAction(QStringLiteral("スクリーンショット (S)"));
    shot->setObjectName(QStringLiteral("screenshot"));
    shot->setEnabled(m_control->session().isOpen());
    connect(shot, &QAction::triggered, this, [this] { request([this] { m_control->takeScreenshot(true); }); });
}

void ControlMenu::addResumeSwitch()
{
    // The control owns the action, so that the switch outlives each opening of the menu.
    addSeparator();
    addAction(m_control->resumeAction());
}

void ControlMenu::addPlaylistEntries()
{
    addSeparator();
    QAction *save = addAction(QStringLiteral("プレイリストを保存..."));
    save->setObjectName(QStringLiteral("savePlaylist"));
    save->setEnabled(!m_control->session().queue().isEmpty());
    connect(save, &QAction::triggered, this, &ControlMenu::savePlaylist);
    // The control owns the switch, as it owns the resume switch.
    addAction(m_control->keepPlaylistAction());
}

void ControlMenu::savePlaylist()
{
    // A dialog of its own each time, gone with whatever it left open (its name field's
    // completion list): the next click in the program is not lost to it. It belongs to the
    // window the video is in, so that in full screen it shows over the picture.
    QFileDialog dialog(m_control->videoWidget()->window(), QStringLiteral("プレイリストを保存"));
    dialog.setObjectName(QStringLiteral("savePlaylistDialog"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(QStringLiteral("M3U8 プレイリスト (*.m3u8)"));
    dialog.setDefaultSuffix(QStringLiteral("m3u8"));
    // It opens in the folder of the item in play (or the first), where a list saved names
    // its files relative to itself. The dialog cannot show a folder whose name is no text.
    const PlayQueue &queue = m_control->session().queue();
    PlayerMediaItemPtr item = queue.current();
    if (!item && !queue.isEmpty())
        item = queue.at(0);
    if (item && LocalPath::isText(item->path()))
        dialog.setDirectory(item->path().left(item->path().lastIndexOf(u'/') + 1));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    const QString path = dialog.selectedFiles().constFirst();
    request([&] { m_control->savePlaylist(path); });
}

void ControlMenu::addTrackMenus()
{
    const MediaTracks tracks = m_control->tracks();

    const auto addChoices = [&](QMenu *menu, MediaTrack::Type type) {
        auto *group = new QActionGroup(menu);
        for (const MediaTrack &track : tracks) {
            if (track.type != type)
                continue;
            QAction *action = menu->addAction(menuText(Tracks::label(track)));
            action->setCheckable(true);
            action->setChecked(track.selected);
            action->setActionGroup(group);
            const qint64 id = track.id;
            connect(action, &QAction::triggered, this,
                    [this, type, id] { request([&] { m_control->selectTrack(type, id); }); });
        }
        return group;
    };

    if (!m_trackMenuStyle) {
        m_trackMenuStyle = new ScrollingMenuStyle;
        m_trackMenuStyle->setParent(this);
    }
    QMenu *audio = addMenu(QStringLiteral("音声"));
    audio->setStyle(m_trackMenuStyle);
    audio->setFont(font());
    audio->setObjectName(QStringLiteral("audioTracks"));
    addChoices(audio, MediaTrack::Type::Audio);
    audio->setEnabled(!audio->isEmpty());
    addDualMonoChoices(audio, tracks);

    QMenu *subtitles = addMenu(QStringLiteral("字幕"));
    subtitles->setStyle(m_trackMenuStyle);
    subtitles->setFont(font());
    subtitles->setObjectName(QStringLiteral("subtitleTracks"));
    QAction *none = subtitles->addAction(QStringLiteral("なし"));
    none->setObjectName(QStringLiteral("noSubtitles"));
    none->setCheckable(true);
    none->setChecked(!Tracks::selected(tracks, MediaTrack::Type::Subtitle));
    connect(none, &QAction::triggered, this, [this] {
        request([&] { m_control->selectTrack(MediaTrack::Type::Subtitle, std::nullopt); });
    });
    none->setActionGroup(addChoices(subtitles, MediaTrack::Type::Subtitle));
    // With no subtitle track there is nothing to choose.
    subtitles->setEnabled(subtitles->actions().size() > 1);
}

void ControlMenu::addDualMonoChoices(QMenu *audio, const MediaTracks &tracks)
{
    // A two-channel track may be a broadcast's two languages, one on each side.
    if (!DualMono::offered(tracks))
        return;
    audio->addSeparator();
    QMenu *sides = audio->addMenu(QStringLiteral("音声チャンネル"));
    sides->setObjectName(QStringLiteral("dualMono"));
    sides->setFont(font());
    auto *group = new QActionGroup(sides);
    const DualMono::Side current = m_control->controlSettings().dualMonoSide();
    for (const DualMono::Side side : {DualMono::Side::Main, DualMono::Side::Second, DualMono::Side::Both}) {
        QAction *action = sides->addAction(DualMono::label(side));
        action->setCheckable(true);
        action->setChecked(side == current);
        action->setActionGroup(group);
        connect(action, &QAction::triggered, this, [this, side] { request([&] { m_control->setDualMonoSide(side); }); });
    }
}

template <typename F>
void ControlMenu::request(F &&f)
{
    try {
        f();
    } catch (const std::exception &e) {
        showRefusal(e);
    }
}

void ControlMenu::showRefusal(const std::exception &error)
{
    // Not modal to the loop that delivered the menu's choice.
    auto *box = new QMessageBox(QMessageBox::Warning, m_control->window()->windowTitle(),
                                QString::fromUtf8(error.what()), QMessageBox::Ok, m_control);
    // The refusal may quote a file's text: shown as it stands, never as markup.
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}
