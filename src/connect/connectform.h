#pragma once

class QDialog;
class QFormLayout;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QSpacerItem;
class QTreeView;
class QVBoxLayout;
class QWidget;

// The fixed part of the connect window's widget tree, written out by hand in
// the shape a designer form would generate: every object carries the object
// name it is looked up by, and setupUi() creates them in the same order.
//
// Workspace rows go into scroll_v_layout (between the "Add Workspace" button
// and the stretch), workspace trees into ws_v_layout, session pages at the end
// of inner_h_layout_2. The widgets from ws_widget down, and treeView, are
// placeholders that are hidden once the first workspace is shown.
class ConnectForm
{
public:
    QGridLayout* gridLayout = nullptr;
    QHBoxLayout* top_h_layout = nullptr;
    QVBoxLayout* left_v_layout = nullptr;
    QVBoxLayout* right_v_layout = nullptr;
    QHBoxLayout* bottom_h_layout = nullptr;
    QVBoxLayout* v_layout = nullptr;
    QHBoxLayout* inner_h_layout_2 = nullptr;
    QWidget* scrollWidget = nullptr;
    QGridLayout* gridLayout_6 = nullptr;
    QScrollArea* scrollArea_2 = nullptr;
    QWidget* scrollAreaWidgetContents_2 = nullptr;
    QGridLayout* gridLayout_7 = nullptr;
    QVBoxLayout* scroll_v_layout = nullptr;
    QSpacerItem* verticalSpacer = nullptr;
    QLabel* versionText = nullptr;
    QWidget* tabBarWidget = nullptr;
    QGridLayout* gridLayout_2 = nullptr;
    QScrollArea* scrollArea = nullptr;
    QWidget* scrollAreaWidgetContents_4 = nullptr;
    QGridLayout* gridLayout_3 = nullptr;
    QVBoxLayout* ws_v_layout = nullptr;
    QPushButton* btn_workspace_name = nullptr;
    QTreeView* treeView = nullptr;
    QWidget* ws_widget = nullptr;
    QGridLayout* gridLayout_4 = nullptr;
    QVBoxLayout* verticalLayout = nullptr;
    QSpacerItem* verticalSpacer_2 = nullptr;
    QLabel* label = nullptr;
    QFormLayout* formLayout = nullptr;
    QLabel* label_2 = nullptr;
    QLineEdit* lineEdit = nullptr;
    QLabel* label_3 = nullptr;
    QLineEdit* lineEdit_2 = nullptr;
    QLabel* label_4 = nullptr;
    QLineEdit* lineEdit_3 = nullptr;
    QSpacerItem* verticalSpacer_3 = nullptr;
    QWidget* horizontalWidget = nullptr;
    QHBoxLayout* horizontalLayout_3 = nullptr;
    QSpacerItem* horizontalSpacer = nullptr;
    QPushButton* pushButton_2 = nullptr;
    QPushButton* pushButton = nullptr;

    void setupUi(QDialog* ConnectDialog);
    void retranslateUi(QDialog* ConnectDialog);

private:
    void setupWorkspaceColumn(QDialog* ConnectDialog);
    void setupRobotColumn(QDialog* ConnectDialog);
    void setupPlaceholder(QDialog* ConnectDialog);
};
