/*
 * Builds the widget trees of a session's pages from plain Qt widgets, layouts and style sheets.
 * Each setupUi() takes a bare page that already has its final parent, gives it a layout, fills it,
 * and leaves pointers in the form's fields for the caller, which connects the signals afterwards.
 * The helpers at the top make the parts that several pages share. The logs page is built in two
 * steps: LogsPageForm makes the layout and the view, and LogsToolbarForm later inserts the toolbar
 * into that same layout, so that order is fixed. Widgets belong to their Qt parents, so the form
 * objects can be dropped once their pointers are copied.
 */
#include "connect/pageforms.h"

#include "app/globals.h"
#include "connect/accessibility.h"
#include "connect/logview.h"
#include "widgets/elided.h"
#include "widgets/images.h"
#include "widgets/plaintext.h"
#include "widgets/qbutton.h"
#include "widgets/qloadingbutton.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QFont>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QSpacerItem>
#include <QVBoxLayout>
#include <QWidgetAction>

namespace {

// The ring of a field with keyboard focus: the field's border, brighter and
// thicker, taken out of its padding so that the text stays where it is.
const char* const fieldFocusRing = "QLineEdit[keyboardFocus=\"true\"]{border: 2px solid #fff; padding: 3px;}";
// Matches a dynamic property, which Qt does not watch for style changes: whoever sets
// keyboardFocus has to have the widget's style applied again before the ring appears or goes.
const char* const checkFocusRing =
    "QCheckBox[keyboardFocus=\"true\"]{border: 2px solid #fff; border-radius: 4px;}";

// One above and one below the content share the spare height equally, which centres the content
// vertically. The layout given the item owns it, so a new one is made for each place.
QSpacerItem* verticalSpacer()
{
    return new QSpacerItem(1, 1, QSizePolicy::Fixed, QSizePolicy::Expanding);
}

// Used in pairs to centre what stands between them, or alone to push what follows to the right
// edge, as in the button row and the toolbar.
QSpacerItem* horizontalSpacer()
{
    return new QSpacerItem(1, 1, QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// Widgets are made with their final parent: one moved into the window later
// would be restyled for the window's style sheet a second time.

QLabel* logoLabel(QWidget* parent, const QString& styleSheet)
{
    auto* logo = new QLabel(parent);
    logo->setPixmap(halvik::widgets::sharpPixmap(QStringLiteral(":/images/halvik-logo-alt.png")));
    logo->setAlignment(Qt::AlignCenter);
    logo->setStyleSheet(styleSheet);
    halvik::a11y::setDecorative(logo);
    return logo;
}

// Made by hand rather than by the form layout, which would create its own label from a string,
// without this font and style sheet.
QLabel* formLabel(QWidget* parent, const QString& text, const QFont& font, const QString& styleSheet)
{
    auto* label = new QLabel(text, parent);
    label->setFont(font);
    label->setStyleSheet(styleSheet);
    label->setAlignment(Qt::AlignRight);
    return label;
}

// The limit of 128 characters also applies to setText(), which cuts a longer text. Code that fills
// in a stored value must raise the limit first, as setFormValues() does: for a value of 200
// characters it sets the limit to 200 and then the text.
QLineEdit* formField(QWidget* parent, const QFont& font, const QString& placeholder,
                     const QString& styleSheet)
{
    auto* edit = new QLineEdit(parent);
    edit->setMaxLength(128);
    edit->setFont(font);
    edit->setPlaceholderText(placeholder);
    edit->setStyleSheet(styleSheet);
    return edit;
}

// A short line under a sign-in field that says why Sign In is not
// available yet; hidden while the field is fine.
QLabel* formHint(QWidget* parent, const QString& name, const QFont& font)
{
    auto* hint = new QLabel(parent);
    // The forms keep no pointer to a hint, so this object name is the handle by which it can be
    // found under the page.
    hint->setObjectName(name);
    hint->setFont(font);
    hint->setWordWrap(true);
    hint->setStyleSheet(QStringLiteral("color: #c0cdda; font-size: 0.9em; padding: 0px 4px; margin: 0px"));
    // Hidden explicitly, so that showing the page later does not show the hint with it.
    hint->hide();
    return hint;
}

// Made without a parent, unlike the other widgets here: the QWidgetAction it is handed to takes
// ownership, and the search field becomes its parent when the action is added.
QButton* searchToggle(const QString& icon, const QString& toolTip)
{
    auto* toggle = new QButton({QStringLiteral("transparent"), QStringLiteral("transparent"),
                                QStringLiteral("#36393f"), QStringLiteral("transparent")},
                               {QStringLiteral("#fff")}, {QStringLiteral("4px")},
                               QStringLiteral("transparent"), QStringLiteral("0px"), QStringLiteral("4px"),
                               QStringLiteral("0px"), QStringLiteral("0px"));
    toggle->setCheckable(true);
    toggle->setIcon(halvik::widgets::resourceIcon(icon));
    toggle->setToolTip(toolTip);
    // The button carries an icon and no text, so the tool tip also serves as the name a screen
    // reader speaks.
    toggle->setAccessibleName(toolTip);
    return toggle;
}

} // namespace

// Expects a page without a layout, and so runs once per page. The fields are left empty and no
// signal is connected here: buildConnectPage() connects them next, and only then does
// ensureConnectPage() fill in the stored values, so that each filled field triggers the check of
// the form.
void ConnectPageForm::setupUi(QWidget* page, const QFont& regularFont)
{
    page->setObjectName(QStringLiteral("connect_page"));
    page->setProperty("class", QStringLiteral("connect_widget"));
    // The password's mask is Poppins' own bullet. Poppins has no "\u25CF",
    // the style's default mask, which would be drawn in another face: one
    // found by a search through the system's fonts the first time a password
    // shows, on the way to the first window whenever a password is stored.
    // The page's sheet carries it because a field reads its mask from its
    // style when it is made, before a sheet of its own would apply.
    page->setStyleSheet(QStringLiteral("QWidget{background-color: #36393f; padding: 4px} "
                                       "QLineEdit{lineedit-password-character: 8226;}"));
    auto* grid = new QGridLayout(page);
    grid->setContentsMargins(0, 0, 0, 0);
    auto* column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    grid->addLayout(column, 0, 0);

    column->addItem(verticalSpacer());
    column->addWidget(logoLabel(page, QStringLiteral("margin: 2px; margin-bottom: 32px;")));

    // The spacers at both ends of this row keep the form at its own width in the middle of the
    // page, as the vertical ones do for the column.
    auto* row = new QHBoxLayout;
    row->addItem(horizontalSpacer());
    auto* form = new QFormLayout;
    form->setVerticalSpacing(12);
    form->setHorizontalSpacing(24);

    // The ring's attribute selector outranks the plain QLineEdit rule, so it wins while the field
    // has keyboard focus. Border and padding must add up to the same in both: 1px + 4px = 5px at
    // rest, 2px + 3px = 5px with the ring. A change to either number here, or in the two sheets
    // written out below, has to be matched in the ring, or the text jumps on focus.
    const QString editStyle =
        QStringLiteral("QLineEdit{font-size: 1em; color: #fff; background-color: #40444b; padding: 4px; "
                       "border: 1px solid #32353b; border-radius: 4px;  min-width: 180px;} "
                       "QLineEdit[text=\"\"]{color: #c0cdda}") +
        QLatin1String(fieldFocusRing);

    // The QToolTip rule is in this sheet because a tool tip is styled by the sheets of the widget
    // it belongs to, and this is the one field of the page that has a tip.
    workspaceEdit = formField(
        page, regularFont, tr("Enter your workspace"),
        QStringLiteral(
            "QLineEdit{font-size: 1em; color: #fff; background-color: #40444b; padding: 4px; border: "
            "1px solid #32353b; border-radius: 4px;  min-width: 180px;} QToolTip { background: "
            "#2f3136; color: #ecf2f5; padding: 2px; border: 1px solid #202225; } "
            "QLineEdit[text=\"\"]{color: #c0cdda } ") +
            QLatin1String(fieldFocusRing));
    workspaceEdit->setObjectName(QStringLiteral("workspace_edit"));
    // A label passed to addRow() as a widget is not made the field's buddy, as one made from a
    // string would be, so each field is given its accessible name directly.
    workspaceEdit->setAccessibleName(tr("Workspace"));
    // The domain is joined on directly, so a translation of the first part has to keep its
    // trailing dot.
    workspaceEdit->setToolTip(tr("your_workspace.") + halvik::serviceDomain());
    form->addRow(
        formLabel(page, tr("Workspace"), regularFont,
                  QStringLiteral("color: #fff; font-size: 1.1em; min-width: 96px; margin-top: 0px;")),
        workspaceEdit);
    // The null label leaves the label column empty and puts the hint right under its field;
    // addRow() with the hint alone would spread it over both columns.
    form->addRow(nullptr, formHint(page, QStringLiteral("workspace_hint"), regularFont));

    const QString labelStyle =
        QStringLiteral("color: #fff; font-size: 1.1em; min-width: 96px; margin-top: 0px");
    usernameEdit = formField(
        page, regularFont, tr("Enter your email"),
        QStringLiteral(
            "QLineEdit{ font-size: 1em; color: #fff; background-color: #40444b; padding: 4px; border: "
            "1px solid #32353b; border-radius: 4px; min-width: 180px;} QLineEdit[text=\"\"]{color: "
            "#c0cdda} ") +
            QLatin1String(fieldFocusRing));
    usernameEdit->setObjectName(QStringLiteral("username_edit"));
    usernameEdit->setAccessibleName(tr("Username"));
    form->addRow(formLabel(page, tr("Username"), regularFont, labelStyle), usernameEdit);
    form->addRow(nullptr, formHint(page, QStringLiteral("username_hint"), regularFont));

    // Has to be made after the page's style sheet is set, since that sheet supplies the mask
    // character: 8226 is U+2022 in decimal.
    passwordEdit = formField(page, regularFont, tr("Enter your password"), editStyle);
    passwordEdit->setObjectName(QStringLiteral("password_edit"));
    passwordEdit->setAccessibleName(tr("Password"));
    passwordEdit->setEchoMode(QLineEdit::Password);
    form->addRow(formLabel(page, tr("Password"), regularFont, labelStyle), passwordEdit);
    form->addRow(nullptr, formHint(page, QStringLiteral("password_hint"), regularFont));

    // A widget rather than a bare layout, so that the row can be given a minimum height. The
    // spacer inside it pushes the button to the right edge of the fields.
    auto* buttonBox = new QWidget(page);
    buttonBox->setMinimumHeight(64);
    auto* buttonRow = new QHBoxLayout(buttonBox);
    buttonRow->setSpacing(0);
    buttonRow->setContentsMargins(0, 0, 0, 0);
    buttonRow->addItem(horizontalSpacer());
    signInButton =
        new QLoadingButton({QStringLiteral("#8e9297"), QStringLiteral("#3ba55d"), QStringLiteral("#328c4f"),
                            QStringLiteral("#45bf6c")},
                           {QStringLiteral("#36393f"), QStringLiteral("#ecf2f5")}, {QStringLiteral("6px")},
                           QStringLiteral("transparent"), QStringLiteral("0px"), QStringLiteral("8px 16px"),
                           QStringLiteral("64px"), QStringLiteral("0px"), buttonBox);
    signInButton->setObjectName(QStringLiteral("sign_in_button"));
    signInButton->setText(tr("Sign In"));
    signInButton->setAccessibleName(tr("Sign In"));
    // Must start disabled: the check of the form runs on textChanged, and setting an empty text on
    // an empty field does not emit it, so with nothing stored no check would run to disable the
    // button.
    signInButton->setEnabled(false);
    signInButton->setMovie(QStringLiteral(":/images/loading.gif"));
    buttonRow->addWidget(signInButton);
    // The empty label takes the label column, so the button lines up with the fields.
    form->addRow(new QLabel(page), buttonBox);

    row->addLayout(form);
    row->addItem(horizontalSpacer());
    column->addLayout(row);
    column->addItem(verticalSpacer());
}

// The vertical box layout made here is also what LogsToolbarForm::setupUi() relies on later, so it
// has to stay a QBoxLayout. The accessible name arrives already translated, since this class has
// no tr() of its own.
void LogsPageForm::setupUi(QWidget* page, const QString& accessibleName, const QFont& regularFont)
{
    page->setObjectName(QStringLiteral("logs_page"));
    page->setStyleSheet(QStringLiteral("background-color: #36393f"));
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);

    logView = new LogView(page);
    logView->setObjectName(QStringLiteral("log_view"));
    // Comes before the interaction flags on purpose: setReadOnly() sets those flags itself, and
    // called afterwards it would take keyboard selection, and the caret with it, away again.
    logView->setReadOnly(true);
    // Read only, with a caret: arrows, Page Up/Down and Ctrl+Home/End move
    // through the log, Shift selects, and a screen reader reads the line
    // the caret is on.
    logView->setTextInteractionFlags(Qt::TextSelectableByKeyboard | Qt::TextSelectableByMouse);
    logView->setAccessibleName(accessibleName);
    logView->setFont(regularFont);
    // The view's declarations apply to its scroll bars too; the focus ring,
    // inside the padding, to the view alone.
    logView->setStyleSheet(QStringLiteral(
        "* {font-size: 1.1em; background-color: #36393f; color: #fff; margin: 0px; "
        "padding: 8px; selection-background-color: #c0cdda; selection-color: #fff; border: 0; } "
        "QPlainTextEdit[keyboardFocus=\"true\"]{border: 2px solid #fff; padding: 6px;}"));
    logView->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    column->addWidget(logView);
}

// Needs a page that LogsPageForm::setupUi() has already been through. On a page that is already
// visible the toolbar stays hidden until it is shown explicitly, which ensureLogsToolbar() does.
void LogsToolbarForm::setupUi(QWidget* page, const QString& name, const QFont& regularFont,
                              const QFont& semiBoldFont)
{
    toolbar = new QWidget(page);
    // This name does two jobs: the sheet below uses it to draw the bottom line under the toolbar
    // alone, and ensureLogsToolbar() looks for it among the page's direct children to avoid adding
    // a second toolbar. Both the name and the parent have to stay as they are.
    toolbar->setObjectName(QStringLiteral("toolbar_widget"));
    toolbar->setStyleSheet(QStringLiteral(
        "QWidget{background-color: #36393f;} QWidget#toolbar_widget{border-bottom: 1px solid #202225;}"));
    // With the 8px margins above and below, 32px are left for the contents.
    toolbar->setFixedHeight(48);
    auto* bar = new QHBoxLayout(toolbar);
    bar->setAlignment(Qt::AlignLeft);
    bar->setSpacing(8);
    bar->setContentsMargins(16, 8, 16, 8);

    auto* robotIcon = new QLabel(toolbar);
    robotIcon->setPixmap(halvik::widgets::sharpPixmap(QStringLiteral(":/images/robot_icon.png")));
    halvik::a11y::setDecorative(robotIcon);
    bar->addWidget(robotIcon);
    robotName = new ElidedLabel(toolbar);
    halvik::widgets::setPlainText(robotName, name);
    robotName->setObjectName(QStringLiteral("robot_name"));
    robotName->setFont(semiBoldFont);
    robotName->setStyleSheet(QStringLiteral("color: #fff; font-size: 1em;"));
    bar->addWidget(robotName);
    // Takes the spare width, so the name stays at the left and the search field and Clear Logs at
    // the right.
    bar->addItem(horizontalSpacer());

    search = new QLineEdit(toolbar);
    search->setObjectName(QStringLiteral("search_edit"));
    search->setAccessibleName(tr("Search"));
    search->setFont(regularFont);
    search->setPlaceholderText(tr("Search"));
    // Has a ring rule of its own because this field has no border at rest: 0 + 4px there, 2px +
    // 2px with focus. The shared ring's 3px of padding would make it 5px and shift the text by
    // one.
    search->setStyleSheet(QStringLiteral(
        "QLineEdit{color: #fff; background-color: #40444b; padding: 4px; border: 0; font-size: "
        "1em; min-width: 120px; max-width: 180px;} QLineEdit[text=\"\"]{color: #c0cdda} "
        "QLineEdit[keyboardFocus=\"true\"]{border: 2px solid #fff; padding: 2px;}"));
    search->addAction(halvik::widgets::resourceIcon(QStringLiteral(":/images/search_icon.png")),
                      QLineEdit::LeadingPosition);
    wordMatch = searchToggle(QStringLiteral(":/images/match.png"), tr("Word match"));
    wordMatch->setObjectName(QStringLiteral("word_match"));
    // Wrapping the toggle in an action lets the line edit place it inside its own frame and keep
    // the text clear of it. The action is a child of the field and owns the toggle, so both go
    // with the field.
    auto* wordAction = new QWidgetAction(search);
    wordAction->setDefaultWidget(wordMatch);
    search->addAction(wordAction, QLineEdit::TrailingPosition);
    caseSensitive = searchToggle(QStringLiteral(":/images/case.png"), tr("Case sensitive"));
    caseSensitive->setObjectName(QStringLiteral("case_sensitive"));
    auto* caseAction = new QWidgetAction(search);
    caseAction->setDefaultWidget(caseSensitive);
    search->addAction(caseAction, QLineEdit::TrailingPosition);
    bar->addWidget(search);

    clearButton = new QButton({QStringLiteral("transparent"), QStringLiteral("transparent"),
                               QStringLiteral("#40444b"), QStringLiteral("#40444b")},
                              {QStringLiteral("#fff")}, {QStringLiteral("4px")}, QStringLiteral("#2f3136"),
                              QStringLiteral("0px"), QStringLiteral("4px"), QStringLiteral("0px"),
                              QStringLiteral("0px"), toolbar);
    clearButton->setObjectName(QStringLiteral("clear_logs"));
    clearButton->setIcon(halvik::widgets::resourceIcon(QStringLiteral(":/images/trash_icon.png")));
    clearButton->setToolTip(tr("Clear Logs"));
    clearButton->setAccessibleName(tr("Clear Logs"));
    bar->addWidget(clearButton);
    // The toggles sit at the field's end, the last one added leftmost: Tab
    // goes through them left to right.
    QWidget::setTabOrder(search, caseSensitive);
    // Each call places its second widget directly after its first, so the chain is built from the
    // front. It also has to come after the addAction() calls: until then the toggles have no
    // parent, and the tab order can only link widgets of one window.
    QWidget::setTabOrder(caseSensitive, wordMatch);
    QWidget::setTabOrder(wordMatch, clearButton);
    // Index 0 puts the toolbar above the log view. The cast is unchecked, so the page must already
    // have its box layout.
    static_cast<QBoxLayout*>(page->layout())->insertWidget(0, toolbar);
}

// Keeps no pointers, as nothing on this page is interactive. The two spacers hold the logo and the
// text together in the middle.
void NoRobotsPageForm::setupUi(QWidget* page, const QFont& regularFont)
{
    page->setObjectName(QStringLiteral("no_robots_page"));
    page->setStyleSheet(QStringLiteral("background-color: #36393f"));
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->addItem(verticalSpacer());
    column->addWidget(logoLabel(page, QStringLiteral("margin: 0; margin-bottom: 24px;")));
    auto* text = new QLabel(tr("There are no robots connected."), page);
    text->setFont(regularFont);
    text->setStyleSheet(QStringLiteral("color: #fff; font-size: 1em;"));
    text->setAlignment(Qt::AlignCenter);
    column->addWidget(text);
    column->addItem(verticalSpacer());
}

// The second spacer comes before the check boxes, not at the end: picture, text and button are
// centred in the space above, while the two options stay at the bottom of the page. The two flags
// only set the boxes' first state; later changes reach the session through the signals that
// buildOfflinePage() connects.
void OfflinePageForm::setupUi(QWidget* page, const QFont& regularFont, bool sendCrashDump, bool doNotAttach)
{
    page->setObjectName(QStringLiteral("offline_page"));
    page->setStyleSheet(QStringLiteral("background-color: #36393f"));
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->addItem(verticalSpacer());

    auto* picture = new QLabel(page);
    picture->setPixmap(
        halvik::widgets::sharpPixmap(QStringLiteral(":/images/robot_offline.png"), QSize(72, 121)));
    picture->setAlignment(Qt::AlignCenter);
    picture->setStyleSheet(QStringLiteral("margin: 0; margin-bottom: 36px;"));
    halvik::a11y::setDecorative(picture);
    column->addWidget(picture);

    auto* text =
        new QLabel(tr("This robot is currently offline.\nPlease connect it or select another one."), page);
    text->setWordWrap(true);
    text->setFont(regularFont);
    text->setStyleSheet(QStringLiteral("color: #fff; font-size: 1em; margin-bottom: 12px;"));
    text->setAlignment(Qt::AlignCenter);
    column->addWidget(text);

    // This inner layout exists for its alignment: put straight into the page's column, the button
    // would be stretched up to its maximum width of 240 instead of keeping the width its text
    // needs.
    auto* buttonColumn = new QVBoxLayout;
    buttonColumn->setAlignment(Qt::AlignHCenter);
    connectButton =
        new QButton({QStringLiteral("#c0cdda"), QStringLiteral("#3ba55d"), QStringLiteral("#328c4f"),
                     QStringLiteral("#45bf6c")},
                    {QStringLiteral("#8e9297"), QStringLiteral("#ecf2f5")}, {QStringLiteral("6px")},
                    QStringLiteral("transparent"), QStringLiteral("0px"), QStringLiteral("8px 16px"),
                    QStringLiteral("64px"), QStringLiteral("0px"), page);
    connectButton->setObjectName(QStringLiteral("offline_connect"));
    connectButton->setText(tr("Connect"));
    connectButton->setMaximumWidth(240);
    buttonColumn->addWidget(connectButton);
    column->addLayout(buttonColumn);
    column->addItem(verticalSpacer());

    crashDump = new QCheckBox(tr("Send crash dump report"), page);
    crashDump->setObjectName(QStringLiteral("send_crash_dump"));
    crashDump->setToolTip(tr("Help us resolve issues when robot crashes"));
    crashDump->setStyleSheet(
        QStringLiteral("* {color: #BEBEBE; font-size: 12px; margin-top: 64px; margin-left: 16px} ") +
        QLatin1String(checkFocusRing));
    // Set before the caller connects toggled, so the starting state is not written back to the
    // session as if the user had clicked. The same holds for the box below.
    crashDump->setChecked(sendCrashDump);
    column->addWidget(crashDump);

    noAttach = new QCheckBox(tr("Do not attach to designer"), page);
    noAttach->setObjectName(QStringLiteral("do_not_attach"));
    noAttach->setToolTip(
        tr("You won't see the debug messages and the node colorings in the Flow Designer but "
           "robot speed will not be throttled"));
    // The column's margins are 0, so the sheets of the boxes do the spacing: both stand 16px in
    // from the left, and this one, the last, keeps 16px free below it.
    noAttach->setStyleSheet(
        QStringLiteral(
            "* {color: #BEBEBE; font-size: 12px; margin-bottom: 16px; margin-top: 8px; margin-left: 16px} ") +
        QLatin1String(checkFocusRing));
    noAttach->setChecked(doNotAttach);
    column->addWidget(noAttach);
}
