#include "platform/lifetimeguard.h"
#include "platform/process.h"

#include <QHash>
#include <QLoggingCategory>
#include <QMutex>
#include <QObject>
#include <QProcess>
#include <QStringList>

#include <windows.h>

Q_LOGGING_CATEGORY(lcChildJob, "halvik.process")

namespace platform {

QString executableName(const QString& baseName)
{
    return baseName + QStringLiteral(".exe");
}

namespace {

// Every child runs in a job object of its own. Whatever the child starts
// joins the job too, so ending the job ends the whole tree, including
// processes whose parent has already gone (which "taskkill /T" no longer
// finds). The job is made to kill on close: when the tray program ends,
// however it ends, the system closes its handles and the trees go with it.
class ChildJob : public QObject
{
public:
    explicit ChildJob(QProcess* process) : QObject(process) {}

    ~ChildJob() override { release(); }

    // Called by QProcess just before CreateProcess. Each start gets a new
    // job (closing the last one ends what is left of the previous child's
    // tree), and the child starts suspended, so that it can start nothing
    // before it is in the job.
    void prepare(QProcess::CreateProcessArguments* args)
    {
        release();
        m_job = ::CreateJobObjectW(nullptr, nullptr);
        if (!m_job) {
            qCWarning(lcChildJob) << "cannot create a job object:" << ::GetLastError();
            return;
        }
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        if (!::SetInformationJobObject(m_job, JobObjectExtendedLimitInformation, &limits, sizeof limits))
            qCWarning(lcChildJob) << "cannot make the job kill on close:" << ::GetLastError();
        args->flags |= CREATE_SUSPENDED;
        m_info = args->processInformation;
    }

    // Called as soon as QProcess reports the child running.
    void adopt()
    {
        if (!m_info || !m_info->hThread)
            return;
        if (m_job && !::AssignProcessToJobObject(m_job, m_info->hProcess))
            qCWarning(lcChildJob) << "cannot put the child in its job:" << ::GetLastError();
        else if (m_job)
            remember(static_cast<qint64>(m_info->dwProcessId));
        ::ResumeThread(m_info->hThread);
        m_info = nullptr;
    }

    static void terminateAll()
    {
        QMutexLocker locker(&s_mutex);
        for (ChildJob* job : std::as_const(s_jobs))
            ::TerminateJobObject(job->m_job, 1);
    }

    static bool terminate(qint64 pid)
    {
        QMutexLocker locker(&s_mutex);
        const auto it = s_jobs.constFind(pid);
        if (it == s_jobs.constEnd())
            return false;
        return ::TerminateJobObject((*it)->m_job, 1) != 0;
    }

private:
    void remember(qint64 pid)
    {
        QMutexLocker locker(&s_mutex);
        m_pid = pid;
        s_jobs.insert(pid, this);
    }

    void release()
    {
        {
            QMutexLocker locker(&s_mutex);
            if (m_pid && s_jobs.value(m_pid) == this)
                s_jobs.remove(m_pid);
            m_pid = 0;
        }
        if (m_job)
            ::CloseHandle(m_job); // kills what is left of the tree
        m_job = nullptr;
        m_info = nullptr;
    }

    HANDLE m_job = nullptr;
    PROCESS_INFORMATION* m_info = nullptr;
    qint64 m_pid = 0;

    static QMutex s_mutex;
    static QHash<qint64, ChildJob*> s_jobs;
};

QMutex ChildJob::s_mutex;
QHash<qint64, ChildJob*> ChildJob::s_jobs;

} // namespace

void prepareChild(QProcess& process)
{
    auto* job = new ChildJob(&process);
    process.setCreateProcessArgumentsModifier(
        [job](QProcess::CreateProcessArguments* args) { job->prepare(args); });
    // stateChanged(Running) comes straight after CreateProcess, before
    // started() and before start() returns.
    QObject::connect(
        &process, &QProcess::stateChanged, job,
        [job](QProcess::ProcessState state) {
            if (state == QProcess::Running)
                job->adopt();
        },
        Qt::DirectConnection);
}

void forceTerminate(qint64 pid)
{
    if (pid <= 0)
        return;
    if (ChildJob::terminate(pid))
        return;
    // Not one of ours in a job (the job could not be made): the system's
    // own command, which takes the children that still have the child as
    // their parent.
    QProcess::execute(QStringLiteral("taskkill"), {QStringLiteral("/F"), QStringLiteral("/T"),
                                                   QStringLiteral("/pid"), QString::number(pid)});
}

// The lifetime guard is the jobs themselves: the system closes their handles
// when the program ends, however it ends, and each job then ends its tree.

bool startLifetimeGuard()
{
    return true;
}

void stopLifetimeGuard()
{
    ChildJob::terminateAll();
}

bool lifetimeGuardRunning()
{
    return true;
}

void placeUnderLifetimeGuard(QProcess& process)
{
    // prepareChild() already put the child in its job.
    Q_UNUSED(process);
}

bool processRunning(qint64 pid)
{
    if (pid <= 0)
        return false;
    HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
    if (!process)
        return ::GetLastError() == ERROR_ACCESS_DENIED;
    DWORD code = 0;
    const bool running = ::GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
    ::CloseHandle(process);
    return running;
}

} // namespace platform
