#include "connect/connectform.h"

#include "app/globals.h"
#include "widgets/elided.h"

#include <QAbstractItemView>
#include <QCoreApplication>
#include <QDialog>
#include <QFont>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSpacerItem>
#include <QTreeView>
#include <QVBoxLayout>
#include <QWidget>

namespace {

// The form's "default font": nothing but antialiasing preferred.
QFont defaultFont()
{
    // Only the style strategy counts as set on this font. Family and size are still inherited, so
    // a widget given it shows the application font, which ConnectDialog sets before it calls
    // setupUi().
    QFont font;
    font.setStyleStrategy(QFont::PreferAntialias);
    return font;
}

} // namespace

void ConnectForm::setupUi(QDialog* ConnectDialog)
{
    if (ConnectDialog->objectName().isEmpty())
        ConnectDialog->setObjectName(QStringLiteral("ConnectDialog"));
    ConnectDialog->resize(993, 568);
    ConnectDialog->setStyleSheet(QStringLiteral("background-color: #202225"));

    gridLayout = new QGridLayout(ConnectDialog);
    gridLayout->setObjectName(QStringLiteral("gridLayout"));
    gridLayout->setContentsMargins(0, 0, 0, 0);

    top_h_layout = new QHBoxLayout();
    top_h_layout->setObjectName(QStringLiteral("top_h_layout"));
    gridLayout->addLayout(top_h_layout, 0, 0, 1, 3);

    left_v_layout = new QVBoxLayout();
    left_v_layout->setObjectName(QStringLiteral("left_v_layout"));
    gridLayout->addLayout(left_v_layout, 1, 0, 1, 1);

    right_v_layout = new QVBoxLayout();
    right_v_layout->setObjectName(QStringLiteral("right_v_layout"));
    gridLayout->addLayout(right_v_layout, 1, 2, 1, 1);

    bottom_h_layout = new QHBoxLayout();
    bottom_h_layout->setObjectName(QStringLiteral("bottom_h_layout"));
    gridLayout->addLayout(bottom_h_layout, 2, 0, 1, 3);

    v_layout = new QVBoxLayout();
    v_layout->setSpacing(0);
    v_layout->setObjectName(QStringLiteral("v_layout"));
    v_layout->setSizeConstraint(QLayout::SetMaximumSize);

    inner_h_layout_2 = new QHBoxLayout();
    inner_h_layout_2->setSpacing(0);
    inner_h_layout_2->setObjectName(QStringLiteral("inner_h_layout_2"));

    // The three columns of the body, left to right.
    setupWorkspaceColumn(ConnectDialog);
    setupRobotColumn(ConnectDialog);
    setupPlaceholder(ConnectDialog);

    v_layout->addLayout(inner_h_layout_2);
    gridLayout->addLayout(v_layout, 1, 1, 1, 1);

    retranslateUi(ConnectDialog);
}

// The workspace column: a button per workspace, the version at the foot.
void ConnectForm::setupWorkspaceColumn(QDialog* ConnectDialog)
{
    scrollWidget = new QWidget(ConnectDialog);
    scrollWidget->setObjectName(QStringLiteral("scrollWidget"));
    scrollWidget->setMinimumSize(QSize(0, 0));
    scrollWidget->setMaximumSize(QSize(72, 16777215));
    scrollWidget->setFont(defaultFont());
    scrollWidget->setStyleSheet(QStringLiteral("border: 0;"));
    gridLayout_6 = new QGridLayout(scrollWidget);
    gridLayout_6->setObjectName(QStringLiteral("gridLayout_6"));
    gridLayout_6->setContentsMargins(0, 0, 0, 0);
    scrollArea_2 = new QScrollArea(scrollWidget);
    scrollArea_2->setObjectName(QStringLiteral("scrollArea_2"));
    scrollArea_2->setFont(defaultFont());
    scrollArea_2->setStyleSheet(QStringLiteral("background-color: #202225;"));
    scrollArea_2->setLineWidth(0);
    scrollArea_2->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scrollArea_2->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scrollArea_2->setWidgetResizable(true);
    scrollArea_2->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    scrollAreaWidgetContents_2 = new QWidget();
    scrollAreaWidgetContents_2->setObjectName(QStringLiteral("scrollAreaWidgetContents_2"));
    scrollAreaWidgetContents_2->setGeometry(QRect(0, 0, 72, 548));
    scrollAreaWidgetContents_2->setMinimumSize(QSize(72, 0));
    scrollAreaWidgetContents_2->setStyleSheet(QString());
    // Given to its scroll area while still empty: the area works out its
    // contents' least size when it gets them, which for a filled column
    // means measuring every widget in it before any has its final look.
    scrollArea_2->setWidget(scrollAreaWidgetContents_2);
    gridLayout_7 = new QGridLayout(scrollAreaWidgetContents_2);
    gridLayout_7->setSpacing(0);
    gridLayout_7->setObjectName(QStringLiteral("gridLayout_7"));
    gridLayout_7->setSizeConstraint(QLayout::SetDefaultConstraint);
    gridLayout_7->setContentsMargins(0, 8, 0, 8);
    scroll_v_layout = new QVBoxLayout();
    scroll_v_layout->setSpacing(12);
    scroll_v_layout->setObjectName(QStringLiteral("scroll_v_layout"));
    scroll_v_layout->setSizeConstraint(QLayout::SetDefaultConstraint);
    scroll_v_layout->setContentsMargins(0, -1, 0, -1);
    verticalSpacer = new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding);
    scroll_v_layout->addItem(verticalSpacer);
    versionText = new QLabel(scrollAreaWidgetContents_2);
    versionText->setObjectName(QStringLiteral("versionText"));
    QFont versionFont;
    versionFont.setPointSize(8);
    versionText->setFont(versionFont);
    versionText->setTextFormat(Qt::AutoText);
    versionText->setAlignment(Qt::AlignCenter);
    versionText->setMargin(0);
    scroll_v_layout->addWidget(versionText);
    gridLayout_7->addLayout(scroll_v_layout, 0, 0, 1, 1);
    gridLayout_6->addWidget(scrollArea_2, 0, 0, 1, 1);
    inner_h_layout_2->addWidget(scrollWidget);
}

// The robot column: the shown workspace's name and its robot tree.
void ConnectForm::setupRobotColumn(QDialog* ConnectDialog)
{
    tabBarWidget = new QWidget(ConnectDialog);
    tabBarWidget->setObjectName(QStringLiteral("tabBarWidget"));
    tabBarWidget->setMinimumSize(QSize(240, 0));
    tabBarWidget->setMaximumSize(QSize(240, 16777215));
    tabBarWidget->setFont(defaultFont());
    // The column's and its scroll area's looks are the window's final ones,
    // set before the column has children: restyling it afterwards would
    // restyle everything in it, and the column is hidden at first anyway.
    tabBarWidget->setStyleSheet(QStringLiteral("background-color: #32353b;"));
    tabBarWidget->hide();
    gridLayout_2 = new QGridLayout(tabBarWidget);
    gridLayout_2->setObjectName(QStringLiteral("gridLayout_2"));
    gridLayout_2->setContentsMargins(0, 0, 0, 0);
    scrollArea = new QScrollArea(tabBarWidget);
    scrollArea->setObjectName(QStringLiteral("scrollArea"));
    scrollArea->setFont(defaultFont());
    scrollArea->setStyleSheet(QStringLiteral("QScrollArea{border: 0; background-color: #202225;}"));
    scrollArea->setWidgetResizable(true);
    scrollArea->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    scrollAreaWidgetContents_4 = new QWidget();
    scrollAreaWidgetContents_4->setObjectName(QStringLiteral("scrollAreaWidgetContents_4"));
    scrollAreaWidgetContents_4->setGeometry(QRect(0, 0, 240, 548));
    scrollArea->setWidget(scrollAreaWidgetContents_4);
    gridLayout_3 = new QGridLayout(scrollAreaWidgetContents_4);
    gridLayout_3->setObjectName(QStringLiteral("gridLayout_3"));
    gridLayout_3->setContentsMargins(0, 0, 0, 0);
    ws_v_layout = new QVBoxLayout();
    ws_v_layout->setSpacing(24);
    ws_v_layout->setObjectName(QStringLiteral("ws_v_layout"));
    btn_workspace_name = new ElidedButton(scrollAreaWidgetContents_4);
    btn_workspace_name->setObjectName(QStringLiteral("btn_workspace_name"));
    btn_workspace_name->setMinimumSize(QSize(0, 24));
    QFont nameFont;
    nameFont.setWeight(QFont::Bold);
    nameFont.setStyleStrategy(QFont::PreferAntialias);
    btn_workspace_name->setFont(nameFont);
    btn_workspace_name->setStyleSheet(
        QStringLiteral("* {color: #fff;\nfont-weight: bold;\nfont-size: 14px;\nborder-bottom: 1px solid "
                       "#325170;\ntext-align: left;\npadding: 12px 18px;\nborder: 0;\noutline: 0;} "
                       "QPushButton[keyboardFocus=\"true\"]{border: 2px solid #fff; padding: 10px 16px;}"));
    ws_v_layout->addWidget(btn_workspace_name);
    treeView = new QTreeView(scrollAreaWidgetContents_4);
    treeView->setObjectName(QStringLiteral("treeView"));
    treeView->setFont(defaultFont());
    treeView->setDragEnabled(true);
    treeView->setDragDropMode(QAbstractItemView::InternalMove);
    ws_v_layout->addWidget(treeView);
    gridLayout_3->addLayout(ws_v_layout, 0, 0, 1, 1);
    gridLayout_2->addWidget(scrollArea, 0, 0, 1, 1);
    inner_h_layout_2->addWidget(tabBarWidget);
}

// The placeholder panel, shown until the first workspace is.
void ConnectForm::setupPlaceholder(QDialog* ConnectDialog)
{
    ws_widget = new QWidget(ConnectDialog);
    ws_widget->setObjectName(QStringLiteral("ws_widget"));
    ws_widget->setFont(defaultFont());
    ws_widget->setStyleSheet(QStringLiteral("background-color: #567aa0"));
    gridLayout_4 = new QGridLayout(ws_widget);
    gridLayout_4->setObjectName(QStringLiteral("gridLayout_4"));
    gridLayout_4->setContentsMargins(0, 0, 0, 0);
    verticalLayout = new QVBoxLayout();
    verticalLayout->setSpacing(0);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    verticalSpacer_2 = new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding);
    verticalLayout->addItem(verticalSpacer_2);
    label = new QLabel(ws_widget);
    label->setObjectName(QStringLiteral("label"));
    label->setFont(defaultFont());
    // No pixmap is loaded for it: retranslateUi() gives the label its empty
    // text, which takes the place of any pixmap.
    label->setAlignment(Qt::AlignCenter);
    label->setMargin(12);
    verticalLayout->addWidget(label);
    formLayout = new QFormLayout();
    formLayout->setObjectName(QStringLiteral("formLayout"));
    formLayout->setSizeConstraint(QLayout::SetDefaultConstraint);
    formLayout->setLabelAlignment(Qt::AlignCenter);
    formLayout->setFormAlignment(Qt::AlignCenter);
    formLayout->setContentsMargins(0, -1, -1, -1);
    label_2 = new QLabel(ws_widget);
    label_2->setObjectName(QStringLiteral("label_2"));
    label_2->setFont(defaultFont());
    formLayout->setWidget(0, QFormLayout::LabelRole, label_2);
    lineEdit = new QLineEdit(ws_widget);
    lineEdit->setObjectName(QStringLiteral("lineEdit"));
    lineEdit->setFont(defaultFont());
    formLayout->setWidget(0, QFormLayout::FieldRole, lineEdit);
    label_3 = new QLabel(ws_widget);
    label_3->setObjectName(QStringLiteral("label_3"));
    label_3->setFont(defaultFont());
    formLayout->setWidget(1, QFormLayout::LabelRole, label_3);
    lineEdit_2 = new QLineEdit(ws_widget);
    lineEdit_2->setObjectName(QStringLiteral("lineEdit_2"));
    lineEdit_2->setFont(defaultFont());
    formLayout->setWidget(1, QFormLayout::FieldRole, lineEdit_2);
    label_4 = new QLabel(ws_widget);
    label_4->setObjectName(QStringLiteral("label_4"));
    label_4->setFont(defaultFont());
    formLayout->setWidget(2, QFormLayout::LabelRole, label_4);
    lineEdit_3 = new QLineEdit(ws_widget);
    lineEdit_3->setObjectName(QStringLiteral("lineEdit_3"));
    lineEdit_3->setFont(defaultFont());
    formLayout->setWidget(2, QFormLayout::FieldRole, lineEdit_3);
    verticalSpacer_3 = new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding);
    formLayout->setItem(3, QFormLayout::FieldRole, verticalSpacer_3);
    verticalLayout->addLayout(formLayout);
    horizontalWidget = new QWidget(ws_widget);
    horizontalWidget->setObjectName(QStringLiteral("horizontalWidget"));
    horizontalWidget->setFont(defaultFont());
    horizontalWidget->setStyleSheet(
        QStringLiteral("background-color: #3c6084;\nborder-bottom: 1px solid #16324e;"));
    horizontalLayout_3 = new QHBoxLayout(horizontalWidget);
    horizontalLayout_3->setObjectName(QStringLiteral("horizontalLayout_3"));
    horizontalLayout_3->setSizeConstraint(QLayout::SetDefaultConstraint);
    horizontalLayout_3->setContentsMargins(8, 8, 8, 8);
    horizontalSpacer = new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum);
    horizontalLayout_3->addItem(horizontalSpacer);
    pushButton_2 = new QPushButton(horizontalWidget);
    pushButton_2->setObjectName(QStringLiteral("pushButton_2"));
    pushButton_2->setFont(defaultFont());
    horizontalLayout_3->addWidget(pushButton_2);
    pushButton = new QPushButton(horizontalWidget);
    pushButton->setObjectName(QStringLiteral("pushButton"));
    pushButton->setFont(defaultFont());
    horizontalLayout_3->addWidget(pushButton);
    verticalLayout->addWidget(horizontalWidget);
    gridLayout_4->addLayout(verticalLayout, 0, 0, 1, 1);
    inner_h_layout_2->addWidget(ws_widget);
}

// Needs setupUi() to have run, and translators installed before the call, since each text is
// looked up at once; one with no translation stays in English. It can be called again after a
// language change, but then it puts the plain "Workspace" back on btn_workspace_name, whatever
// that button showed. The context must stay "ConnectDialog", the one tr() uses in that class, or
// the lookups find nothing.
void ConnectForm::retranslateUi(QDialog* ConnectDialog)
{
    ConnectDialog->setWindowTitle(QCoreApplication::translate("ConnectDialog", "Halvik Connect"));
    versionText->setText(halvik::versionText); // the same in every language
    btn_workspace_name->setText(QCoreApplication::translate("ConnectDialog", "Workspace"));
    label->setText(QString());
    label_2->setText(QCoreApplication::translate("ConnectDialog", "TextLabel"));
    label_3->setText(QCoreApplication::translate("ConnectDialog", "TextLabel"));
    label_4->setText(QCoreApplication::translate("ConnectDialog", "TextLabel"));
    pushButton_2->setText(QCoreApplication::translate("ConnectDialog", "PushButton"));
    pushButton->setText(QCoreApplication::translate("ConnectDialog", "PushButton"));
}
