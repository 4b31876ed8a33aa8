#include "Main.h"

#include "ApplicationTitle.h"
#include "ErrorGuard.h"
#include "InfoBox.h"
#include "status/StatusPanels.h"
#include "ui_Main.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCompleter>
#include <QFileDialog>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QStatusBar>

TForm1 *Form1 = nullptr;

QString JoinReportLines(const QStringList &lines)
{
    QString text;
    for (const QString &line : lines)
        text += line + QStringLiteral("\r\n");
    return text;
}

namespace {
QFont windowFont();
}

void ShowInfoMessage(const QString &Text)
{
    // The reports pad their columns for a fixed-width font: show them in the window's.
    InfoBox box(applicationTitle(), Text, windowFont(), QApplication::activeWindow());
    box.exec();
}

namespace {

// The file dialog's name field opens a completion list while the user types. When Enter
// accepts the dialog with that list open, Qt hides the dialog but leaves the list open, off
// screen behind it and holding the pointer grab: the next click anywhere in the program went
// to the list and was lost. Whatever closes the dialog closes its lists too.
class CompletionCloser : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Hide) {
            for (QCompleter *completer : watched->findChildren<QCompleter *>()) {
                if (QWidget *popup = completer->popup(); popup->isVisible())
                    popup->hide();
            }
        }
        return false;
    }
};

constexpr int DesignedClientWidth = 366;
constexpr int DesignedClientHeight = 454;
constexpr int ListHeight = 89;
constexpr int StatusBarHeight = 19;
constexpr int Panel0Width = 200;

QFont windowFont()
{
    QFont font;
    font.setFamilies({QStringLiteral("Noto Sans Mono CJK JP"), QStringLiteral("IPAGothic"),
                      QStringLiteral("monospace")});
    font.setPixelSize(13);
    font.setStyleHint(QFont::TypeWriter);
    return font;
}

} // namespace

TForm1::TForm1(const PlayerFactory &makePlayer, QWidget *parent)
    : TForm1(parent)
{
    attachPlayer(makePlayer);
}

TForm1::TForm1(QWidget *parent)
    : QMainWindow(parent)
    , ui(std::make_unique<Ui::TForm1>())
    , m_positionPanel(std::make_unique<PositionPanel>())
{
    setFont(windowFont());
    ui->setupUi(this);

    // The control's place, below the list, until the control comes.
    m_playerPlace = new QWidget(ui->centralWidget);
    ui->clientLayout->addWidget(m_playerPlace, 1);

    StatusBar1 = ui->StatusBar1;
    StatusBar1->setFixedHeight(StatusBarHeight);
    for (int i = 0; i < 2; ++i) {
        panels[i] = new QLabel(StatusBar1);
        panels[i]->setObjectName(QStringLiteral("Panel%1").arg(i));
        panels[i]->setTextFormat(Qt::PlainText);
        // A long text is cut at the panel's edge; it never widens the window.
        panels[i]->setMinimumWidth(1);
    }
    panels[0]->setFixedWidth(Panel0Width);
    StatusBar1->addWidget(panels[0]);
    StatusBar1->addWidget(panels[1], 1);

    ListBox1 = ui->ListBox1;
    ListBox1->setFixedHeight(ListHeight);
    ListBox1->setUniformItemSizes(true);

    OpenDialog1 = new QFileDialog(this);
    OpenDialog1->setObjectName(QStringLiteral("OpenDialog1"));
    OpenDialog1->setFileMode(QFileDialog::ExistingFiles);
    OpenDialog1->setAcceptMode(QFileDialog::AcceptOpen);
    OpenDialog1->installEventFilter(new CompletionCloser(OpenDialog1));

    MainMenu1 = ui->MainMenu1;
    N5 = ui->N5;
    N6 = ui->N6;
    N7 = ui->N7;
    N8 = ui->N8;
    N9 = ui->N9;
    N10 = ui->N10;
    N1 = ui->N1;
    N2 = ui->N2;
    N3 = ui->N3;
    N4 = ui->N4;
    // Menus are windows of their own and do not inherit the window's font.
    for (QWidget *menu : {static_cast<QWidget *>(MainMenu1), static_cast<QWidget *>(N5),
                          static_cast<QWidget *>(N1)})
        menu->setFont(font());

    ApplicationEvents1 = new TApplicationEvents(this);
    ApplicationEvents1->setObjectName(QStringLiteral("ApplicationEvents1"));

    // The client area is designed as 366 x 454 below the menu bar.
    resize(DesignedClientWidth, MainMenu1->sizeHint().height() + DesignedClientHeight);
    move(269, 119);
}

void TForm1::attachPlayer(const PlayerFactory &makePlayer)
{
    Q_ASSERT(!player && m_playerPlace);
    player = makePlayer(ui->centralWidget);
    if (!player)
        throw PlayerError(QStringLiteral("メディアプレイヤーコントロールを作成できません。"));
    player->setObjectName(QStringLiteral("player"));
    delete ui->clientLayout->replaceWidget(m_playerPlace, player);
    delete m_playerPlace;
    m_playerPlace = nullptr;

    setTabOrder(player, ListBox1);
    wireEvents();
    wireKeys();
    wireList();
    setAcceptDrops(true);
    runGuarded([this] { FormCreate(this); });
    restoreKeptPlaylist();
    if (m_closeAsked)
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}

void TForm1::closeEvent(QCloseEvent *event)
{
    if (holdClose()) {
        event->ignore();
        return;
    }
    m_waitingAdds.clear();
    // The full-screen video is a window of its own: left open, it would stay on the screen
    // and keep the program running after its window closed (a quit signal in full screen).
    if (player && player->isFullScreenVideo())
        player->setFullScreenVideo(false);
    QMainWindow::closeEvent(event);
}

TForm1::~TForm1()
{
    runGuarded([this] { FormDestroy(this); });
    // The list and the status bar go before the control; the control's late events then
    // find no status bar.
    delete ListBox1;
    ListBox1 = nullptr;
    panels = {};
    delete StatusBar1;
    StatusBar1 = nullptr;
    delete player;
    player = nullptr;
}

void TForm1::wireEvents()
{
    // The control's state events come from its engine dispatch: their error boxes wait
    // until that dispatch has returned (ErrorGuard.h), as do those of the idle hook.
    connect(player, &TMediaPlayerControl::PlayStateChange, this, [this](int NewState) {
        runGuardedDeferred("playerPlayStateChange", [&] { playerPlayStateChange(player, NewState); });
    });
    connect(player, &TMediaPlayerControl::OpenStateChange, this, [this](int NewState) {
        runGuardedDeferred("playerOpenStateChange", [&] { playerOpenStateChange(player, NewState); });
    });
    connect(player, &TMediaPlayerControl::StatusChange, this,
            [this] { runGuardedDeferred("playerStatusChange", [&] { playerStatusChange(player); }); });
    connect(player, &TMediaPlayerControl::MediaChange, this, [this](const PlayerObjectPtr &Item) {
        runGuardedDeferred("playerMediaChange", [&] { playerMediaChange(player, Item); });
    });
    // Files the control's own UI opens (a stream's address, a record of its library search)
    // come in as files from outside do.
    connect(player, &TMediaPlayerControl::openRequested, this,
            [this](const QStringList &paths) { runGuarded([&] { addFromOutside(paths); }); });
    connect(player, &TMediaPlayerControl::Click, this,
            [this](short nButton, short nShiftState, int fX, int fY) {
                runGuarded([&] { playerClick(player, nButton, nShiftState, fX, fY); });
            });

    ApplicationEvents1->OnIdle = [this](QObject *Sender, bool &Done) {
        runGuardedDeferred("ApplicationEvents1Idle", [&] { ApplicationEvents1Idle(Sender, Done); });
    };

    const auto menuItem = [this](QAction *item, void (TForm1::*handler)(QObject *)) {
        connect(item, &QAction::triggered, this,
                [this, item, handler] { runGuarded([&] { (this->*handler)(item); }); });
    };
    menuItem(N6, &TForm1::N6Click);
    menuItem(N7, &TForm1::N7Click);
    menuItem(N8, &TForm1::N8Click);
    menuItem(N9, &TForm1::N9Click);
    menuItem(N10, &TForm1::N10Click);
    menuItem(N2, &TForm1::N2Click);
    menuItem(N3, &TForm1::N3Click);
    menuItem(N4, &TForm1::N4Click);
}

void TForm1::FormCreate(QObject * /*Sender*/)
{
    FReportLines = std::make_unique<QStringList>();
}

void TForm1::FormDestroy(QObject * /*Sender*/)
{
    FReportLines.reset();
}

void TForm1::SetPanelText(const QString &Text, int Index)
{
    if (!StatusBar1)
        return;
    if (Index < 0 || Index >= int(panels.size()))
        throw std::out_of_range("status panel index out of range");
    QLabel *panel = panels[size_t(Index)];
    // Same text, no repaint: the idle handler writes the same line again and again.
    if (panel->text() != Text)
        panel->setText(Text);
}

void TForm1::showReport()
{
    ShowInfoMessage(JoinReportLines(*FReportLines));
}

QString TForm1::panelText(int Index) const
{
    if (!StatusBar1 || Index < 0 || Index >= int(panels.size()))
        return {};
    return panels[size_t(Index)]->text();
}
