#pragma once

#include <QLabel>
#include <QPushButton>

// A label and a button for names of any length (robots, workspaces): the
// text keeps the whole name (as do the accessible name and, when it does not
// fit, the tool tip), but what is drawn ends in an ellipsis where the widget
// is narrower than the name, and the widget never asks for more than a few
// characters' width, so that a long name cannot widen the window.
class ElidedLabel : public QLabel
{
    Q_OBJECT

public:
    explicit ElidedLabel(QWidget* parent = nullptr);
    ~ElidedLabel() override;

    QSize minimumSizeHint() const override;
    // Whether the drawn text ends in an ellipsis at the current width.
    bool isElided() const;
    QString shownText() const;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QRect textRect() const;
};

class ElidedButton : public QPushButton
{
    Q_OBJECT

public:
    explicit ElidedButton(QWidget* parent = nullptr);
    ~ElidedButton() override;

    QSize minimumSizeHint() const override;
    bool isElided() const;
    QString shownText() const;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    int textWidth() const;
};
