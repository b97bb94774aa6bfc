#pragma once

#include "runner/credentialstore.h"

#include <QList>
#include <QObject>
#include <QtGlobal>

#include <functional>

class CredentialWriter;
class QBoxLayout;
class QWidget;

// Fills the window's workspace column with the workspaces of the credentials
// file without holding the window up: a small file at once, the rows below
// the first screenful once the window has been painted; a large one a slice
// each turn of the event loop, sized by what the rows before it cost, while
// the window shows that it is loading. At --auto-start every row is added in
// the list's order, queued to sign in.
//
// The loader decides what is added when; the window makes the rows and shows
// the loading state, through the callbacks it is given.
class WorkspaceListLoader : public QObject
{
public:
    struct Window
    {
        // Makes a stored workspace's row at the end of `rows` (the column or a
        // block of rows in it), listed at listIndex among the workspaces (-1:
        // last), queued to sign in if queueSignIn. Returns the row's widget.
        std::function<QWidget*(const CredentialEntry& entry, QBoxLayout* rows, qsizetype listIndex,
                               bool queueSignIn)>
            addRow;
        // The height the column has for rows, below what is above them.
        std::function<int()> rowRoom;
        // Shows or takes away the window's busy state.
        std::function<void(bool on)> showLoading;
        // Every stored workspace is added (none: the file had none). With
        // keepShown, a workspace picked while the list filled stays shown.
        // Called before the busy state is taken away.
        std::function<void(bool none, bool keepShown)> finished;
    };

    // `column` is the window's column of rows, its parent widget the one that
    // is painted.
    WorkspaceListLoader(Window window, QBoxLayout* column, QObject* parent);

    // Adds the workspaces `writer` is reading (the window asked it already):
    // at once if the file is at most immediateReadBytes, else once it is read,
    // a slice each turn.
    void start(CredentialWriter* writer, bool autoStart, qint64 immediateReadBytes);
    // Adds these stored workspaces now; with laterOutOfView, those whose rows
    // lie below the first screenful once the window has been painted.
    void addNow(const QList<CredentialEntry>& entries, bool autoStart, bool laterOutOfView);

    // The block of rows being filled: it is shown whole once filled, not as
    // each of its rows is made.
    QWidget* fillingBlock() const { return m_fillingBlock; }

    // The time each turn of the event loop spends adding stored workspaces.
    static constexpr qint64 addSliceNs = 8000000;

private:
    // A hidden block for rows at the end of the column, its rows spaced as
    // the column's.
    QWidget* addRowBlock();
    // How many workspace rows of this height the column shows at most.
    qsizetype rowsInView(int rowHeight) const;
    void addLaterRows();
    QWidget* addStored(const CredentialEntry& entry, QBoxLayout* rows, qsizetype listIndex = -1);
    // Adds the next slice of m_toAdd, and the rest on later turns.
    void addSlice();
    void finish();
    void setLoading(bool on);

    Window m_window;
    QBoxLayout* m_column;

    // Stored workspaces read and still to be added (m_added of them are).
    QList<CredentialEntry> m_toAdd;
    qsizetype m_added = 0;
    bool m_autoStart = false;
    bool m_loading = false;
    // The block of rows being filled, shown once the slice is done.
    QWidget* m_fillingBlock = nullptr;
    // Stored workspaces added once the window has been painted, and the
    // hidden block in the column that keeps their place.
    QList<CredentialEntry> m_laterRows;
    QWidget* m_laterBlock = nullptr;
    // What adding and showing one stored workspace took last, to size slices.
    double m_rowCostNs = 1000000;
};
