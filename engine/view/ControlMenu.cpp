#include "engine/view/ControlMenu.h"

#include "engine/MpvPlayerControl.h"
#include "engine/session/AbLoop.h"
#include "engine/session/PlaybackSession.h"
#include "engine/settings/ControlSettings.h"

#include <QActionGroup>
#include <QApplication>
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
    addLibraryEntries();
}

void ControlMenu::addLibraryEntries()
{
    addSeparator();
    QAction *search = addAction(QStringLiteral("ライブラリ検索... (Ctrl+F)"));
    search->setObjectName(QStringLiteral("librarySearch"));
    connect(search, &QAction::triggered, this, [this] { request([this] { m_control->openLibrarySearch(); }); });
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

void ControlMenu::addPlaybackEntries()
{
    addSeparator();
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
