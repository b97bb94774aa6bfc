#include "connect/connectdialog.h"

#include "app/globals.h"
#include "connect/accessibility.h"
#include "connect/connectform.h"
#include "connect/workspacerow.h"
#include "runner/credentialwriter.h"
#include "widgets/images.h"
#include "widgets/qbutton.h"
#include "widgets/qgrip.h"
#include "widgets/titlebar.h"
#include "widgets/windowsystem.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QMetaObject>
#include <QPixmap>
#include <QScrollArea>
#include <QStringList>
#include <QStyle>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

// Registers a font file of the resources and returns its first family.
QString registerFont(const QString& resource)
{
    const int id = QFontDatabase::addApplicationFont(resource);
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    return families.isEmpty() ? QString() : families.first();
}

} // namespace

ConnectDialog::ConnectDialog(QObject* tray) : QDialog(nullptr), ui(new ConnectForm)
{
    registerRecordMetaTypes();
    // Before any widget is asked for its accessible interface.
    halvik::a11y::installFactories();
    halvik::a11y::installPasswordGuard();

    // The credentials file is read on the writer's thread while the window
    // is being built.
    setUpLifecycle();
    setUpCredentialWriter();
    credentialWriter->readWorkspaces();

    // Every text the program shows is set in Poppins, also where a widget
    // names no face of its own (buttons, check boxes, the version): the
    // system's default face is not part of the design. Bold texts get the
    // SemiBold face, the boldest one registered. Set before any widget is
    // made, so that none is measured in another face first and then again.
    semiBoldFont = QFont(registerFont(QStringLiteral(":/fonts/Poppins-SemiBold.ttf")));
    semiBoldFont.setStyleStrategy(QFont::PreferAntialias);
    regularFont = QFont(registerFont(QStringLiteral(":/fonts/Poppins-Regular.ttf")));
    if (!regularFont.family().isEmpty()) {
        // With the strategy the form's own default font asks for, that font
        // and the program's are one font: widgets of either kind share the
        // face Qt loads for it, instead of loading it once for each.
        QFont programFont = QApplication::font();
        programFont.setFamily(regularFont.family());
        programFont.setStyleStrategy(QFont::PreferAntialias);
        QApplication::setFont(programFont);
    }

    // The window must be frameless before the title bar restores a maximised
    // state: changing the flags afterwards hides and maps the window again,
    // and a window manager may then drop the maximised state. Both are set
    // while the window has no children: changing them later passes the
    // change on to every widget in it.
    // Translucent only where the window system can show it (the grips then
    // round the corners); elsewhere the frame is square and opaque.
    const bool translucent = halvik::widgets::translucencyAvailable();
    setAttribute(Qt::WA_TranslucentBackground, translucent);
    setWindowFlags(Qt::FramelessWindowHint);

    ui->setupUi(this);
    QMetaObject::connectSlotsByName(this);

    if (tray)
        connect(this, SIGNAL(minimizeToTray()), tray, SLOT(minimizedToTray()));

    ui->btn_workspace_name->setFont(semiBoldFont);

    ui->gridLayout->setSpacing(0);

    buildFrame();
    setUpAccessibility();

    // Only a first argument counts: that is where the start-at-logon entry puts it.
    const QStringList arguments = QCoreApplication::arguments();
    const bool autoStart = arguments.size() >= 2 && arguments.at(1) == QLatin1String("--auto-start");
    startLoadingWorkspaces(autoStart);

    const QString gripBackground = QStringLiteral("#40444b");
    const QString gripBorder = QStringLiteral("#202225");
    // Each grip is made in the window, so that its look is worked out once.
    auto grip = [&](QBoxLayout* layout, int kind, int position, const QString& name) {
        auto* made = new QGrip(kind, position, gripBackground, gripBorder, translucent, this);
        made->setAccessibleName(name);
        layout->addWidget(made);
    };
    grip(ui->top_h_layout, QGrip::Corner, QGrip::TopLeft, tr("Resize from the top left corner"));
    grip(ui->top_h_layout, QGrip::Horizontal, QGrip::Top, tr("Resize from the top edge"));
    grip(ui->top_h_layout, QGrip::Corner, QGrip::TopRight, tr("Resize from the top right corner"));
    grip(ui->left_v_layout, QGrip::Vertical, QGrip::Left, tr("Resize from the left edge"));
    grip(ui->right_v_layout, QGrip::Vertical, QGrip::Right, tr("Resize from the right edge"));
    grip(ui->bottom_h_layout, QGrip::Corner, QGrip::BottomLeft, tr("Resize from the bottom left corner"));
    grip(ui->bottom_h_layout, QGrip::Horizontal, QGrip::Bottom, tr("Resize from the bottom edge"));
    grip(ui->bottom_h_layout, QGrip::Corner, QGrip::BottomRight, tr("Resize from the bottom right corner"));

    ui->versionText->setText(halvik::versionText);
    ui->versionText->setStyleSheet(QStringLiteral("color: #777; padding: 0; margin: 0;"));

    show();
}

ConnectDialog::~ConnectDialog()
{
    // Dialogs have no parent; their buttons talk to this window.
    for (const QPointer<QDialog>& dialog : std::as_const(openDialogs))
        delete dialog.data();
    // Cut every connection that reaches a record before the records go; the
    // handlers themselves end their children as they are destroyed with the
    // window.
    qDeleteAll(anchors);
    anchors.clear();
    for (Workspace* ws : std::as_const(workspaces)) {
        delete ws->menu;
        releaseWorkspaceRow(ws);
        delete ws;
    }
    qDeleteAll(retiredSessions);
    delete ui;
}

void ConnectDialog::buildFrame()
{
    // Title bar above the window body; it restores the stored geometry.
    auto* titlebar = new Titlebar(this);
    ui->v_layout->insertWidget(0, titlebar);

    auto* addButton =
        new QButton({QStringLiteral("#c0cdda"), QStringLiteral("#343a41"), QStringLiteral("#45bf6c"),
                     QStringLiteral("#45bf6c")},
                    {QStringLiteral("#fff")}, {QStringLiteral("22px")}, QStringLiteral("transparent"),
                    QStringLiteral("0px 14px"), QStringLiteral("4px"), QStringLiteral("36px"),
                    QStringLiteral("36px"), ui->scrollAreaWidgetContents_2);
    addButton->setObjectName(QStringLiteral("btn_add_workspace"));
    addButton->setIcon(halvik::widgets::resourceIcon(QStringLiteral(":/images/add_icon_24x24.png")));
    addButton->setToolTip(tr("Add Workspace"));
    addButton->setAccessibleName(addButton->toolTip());
    connect(addButton, SIGNAL(onClicked()), this, SLOT(addConnect()));
    ui->scroll_v_layout->insertWidget(0, addButton);
    addWorkspaceButton = addButton;
    // The column grows with its rows before they are laid out: laid out in
    // less height than they need, every row would be squeezed and then
    // stretched back, which for a long list costs more than the row added.
    ui->gridLayout_7->setSizeConstraint(QLayout::SetMinimumSize);

    shownTree = ui->treeView;
    shownPage = ui->ws_widget;
}

void ConnectDialog::showTree(QWidget* tree)
{
    if (shownTree)
        shownTree->hide();
    if (tree)
        tree->show();
    shownTree = tree;
}

void ConnectDialog::setShownPage(QWidget* page)
{
    if (shownPage && shownPage != page)
        shownPage->hide();
    if (page)
        page->show();
    shownPage = page;
    // A disconnected robot's page may just have left the screen.
    queueDisposal();
}

void ConnectDialog::disposePage(QWidget* page)
{
    if (!page)
        return;
    if (page == shownPage) {
        page->hide();
        shownPage = nullptr;
    }
    page->deleteLater();
}

void ConnectDialog::showPage(Workspace* ws, QWidget* page)
{
    if (ws && ws == currentWorkspace)
        setShownPage(page);
}

void ConnectDialog::restyle(QWidget* widget)
{
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
}

QObject* ConnectDialog::anchor(const void* record)
{
    QObject*& object = anchors[record];
    // Not children of the window: painting and moving its widgets walks the
    // window's children, and a long list has two anchors a workspace.
    if (!object)
        object = new QObject(&anchorHolder);
    return object;
}

void ConnectDialog::dropAnchor(const void* record)
{
    // Deleting the anchor disconnects every connection made with it as context.
    delete anchors.take(record);
}
