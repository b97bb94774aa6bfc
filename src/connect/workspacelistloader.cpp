#include "connect/workspacelistloader.h"

#include "app/paths.h"
#include "runner/credentialwriter.h"

#include <QBoxLayout>
#include <QElapsedTimer>
#include <QEvent>
#include <QFileInfo>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <utility>

namespace {

// Calls `then` on the turn after `widget` is first painted, or after a
// while if it is not painted at all (a window hidden straight away).
class FirstPaint : public QObject
{
public:
    FirstPaint(QWidget* widget, QObject* context, std::function<void()> then)
        : QObject(context), m_then(std::move(then))
    {
        widget->installEventFilter(this);
        QTimer::singleShot(fallbackMs, this, &FirstPaint::done);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            watched->removeEventFilter(this);
            QMetaObject::invokeMethod(this, &FirstPaint::done, Qt::QueuedConnection);
        }
        return false;
    }

private:
    void done()
    {
        if (auto then = std::exchange(m_then, nullptr))
            then();
        deleteLater();
    }

    static constexpr int fallbackMs = 250;
    std::function<void()> m_then;
};

} // namespace

WorkspaceListLoader::WorkspaceListLoader(Window window, QBoxLayout* column, QObject* parent)
    : QObject(parent), m_window(std::move(window)), m_column(column)
{}

void WorkspaceListLoader::start(CredentialWriter* writer, bool autoStart, qint64 immediateReadBytes)
{
    // The file is being read on the writer's thread. One read within a frame
    // or two is waited for here, and the window opens with its list. A
    // larger one is waited for while the window shows that it is loading,
    // and its workspaces are added a few each turn of the event loop:
    // neither holds the window up for long.
    const QFileInfo file(halvik::paths::credentialsYaml());
    if (!file.isFile() || file.size() <= immediateReadBytes) {
        // Signing in at logon goes down the list in its order; without it,
        // the rows below the first screenful wait for the first paint.
        addNow(writer->takeWorkspaces(), autoStart, !autoStart);
        return;
    }
    setLoading(true);
    connect(
        writer, &CredentialWriter::workspacesRead, this,
        [this, autoStart](const QList<CredentialEntry>& entries) {
            m_toAdd = entries;
            m_added = 0;
            m_autoStart = autoStart;
            if (!entries.isEmpty()) {
                addSlice();
                return;
            }
            finish();
            setLoading(false);
        },
        Qt::SingleShotConnection);
}

void WorkspaceListLoader::addNow(const QList<CredentialEntry>& entries, bool autoStart, bool laterOutOfView)
{
    m_toAdd = entries;
    m_added = 0;
    m_autoStart = autoStart;
    // The rows that fill the column, and the last one, which is shown: the
    // rows between them are added once the window has been painted, in a
    // block of their own that keeps their place. The first row tells how
    // high a row is.
    qsizetype inView = m_toAdd.size();
    if (laterOutOfView && m_toAdd.size() > 2) {
        QWidget* row = addStored(m_toAdd.at(m_added++), m_column);
        inView = rowsInView(row->sizeHint().height());
    }
    if (m_toAdd.size() <= inView + 1) {
        while (m_added < m_toAdd.size())
            addStored(m_toAdd.at(m_added++), m_column);
        finish();
        return;
    }
    while (m_added < inView)
        addStored(m_toAdd.at(m_added++), m_column);
    m_laterRows = m_toAdd.mid(inView, m_toAdd.size() - inView - 1);
    m_laterBlock = addRowBlock();
    addStored(m_toAdd.last(), m_column);
    finish();
    new FirstPaint(m_column->parentWidget(), this, [this] { addLaterRows(); });
}

QWidget* WorkspaceListLoader::addRowBlock()
{
    auto* block = new QWidget(m_column->parentWidget());
    block->setObjectName(QStringLiteral("workspace_block"));
    block->hide();
    auto* rows = new QVBoxLayout(block);
    rows->setSpacing(m_column->spacing());
    rows->setContentsMargins(0, 0, 0, 0);
    // Above the column's stretch and its version text.
    m_column->insertWidget(m_column->count() - 2, block);
    return block;
}

qsizetype WorkspaceListLoader::rowsInView(int rowHeight) const
{
    // Each row takes its height and the column's spacing; a row cut off at
    // the foot counts as shown.
    const int pitch = std::max(1, rowHeight + m_column->spacing());
    return std::max(1, (m_window.rowRoom() + pitch - 1) / pitch);
}

void WorkspaceListLoader::addLaterRows()
{
    if (!m_laterBlock)
        return;
    QWidget* block = std::exchange(m_laterBlock, nullptr);
    auto* rows = qobject_cast<QBoxLayout*>(block->layout());
    // In the list's order the block's rows follow the rows above it, all in
    // the column after the "Add Workspace" button. Rows are held back only
    // without --auto-start, so none of them is queued to sign in.
    qsizetype at = m_column->indexOf(block) - 1;
    m_fillingBlock = block;
    for (const CredentialEntry& entry : std::as_const(m_laterRows))
        addStored(entry, rows, at++);
    m_fillingBlock = nullptr;
    m_laterRows.clear();
    block->show();
}

QWidget* WorkspaceListLoader::addStored(const CredentialEntry& entry, QBoxLayout* rows, qsizetype listIndex)
{
    return m_window.addRow(entry, rows, listIndex, m_autoStart);
}

void WorkspaceListLoader::addSlice()
{
    // A slice of the list each turn, sized by time, so that what a turn
    // costs does not grow with the list. Each slice's rows go into a block
    // of their own that is shown whole: a row shown by itself would lay the
    // whole column out again, a row in a block only the block's rows.
    // Showing the block styles its rows, which costs as much again as making
    // them: the slice is sized from what whole rows cost before.
    QElapsedTimer clock;
    clock.start();
    m_fillingBlock = addRowBlock();
    auto* rows = qobject_cast<QBoxLayout*>(m_fillingBlock->layout());
    const qsizetype count = std::clamp<qsizetype>(qsizetype(addSliceNs / m_rowCostNs), 1, 256);
    const qsizetype end = std::min(m_toAdd.size(), m_added + count);
    const qsizetype first = m_added;
    while (m_added < end)
        addStored(m_toAdd.at(m_added++), rows);
    std::exchange(m_fillingBlock, nullptr)->show();
    // Smoothed: a slice that was held up once does not shrink the next ones.
    const double cost = double(clock.nsecsElapsed()) / double(m_added - first);
    m_rowCostNs = std::max(1000.0, (m_rowCostNs + cost) / 2);
    if (m_added < m_toAdd.size()) {
        QTimer::singleShot(0, this, &WorkspaceListLoader::addSlice);
        return;
    }
    finish();
    setLoading(false);
}

void WorkspaceListLoader::finish()
{
    const bool none = m_toAdd.isEmpty();
    m_toAdd.clear();
    m_added = 0;
    m_window.finished(none, m_loading);
}

void WorkspaceListLoader::setLoading(bool on)
{
    m_loading = on;
    m_window.showLoading(on);
}
