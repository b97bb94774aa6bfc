#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QTimer>

#include <functional>

namespace halvik::session {

// What a robot is doing, as far as the user is concerned.
enum class RobotState
{
    Offline,      // not asked for, or let go
    Connecting,   // asked for (by the user or at logon), its runner not yet connected
    Connected,    // its runner reported "connected"
    Reconnecting, // its runner ended by itself: waiting for, or running, the next attempt
    Stopped       // its workspace refused the credentials: nothing more is tried
};

// Where a workspace's sign-in stands.
enum class SignInState
{
    SignedOut,
    SigningIn,
    SignedIn, // its runner listed the robots
    Retrying, // an unattended sign-in ended early: waiting for the next attempt
    Stopped   // the credentials were refused: nothing more is tried until the user signs in
};

// The states of every robot and every workspace's sign-in of the window, and
// what follows from them: when a runner that ended by itself is started
// again, which notifications the user gets, and the counts the tray shows.
//
// It starts nothing itself. The window tells it the runners' reports and the
// user's acts; it answers with startRobot() and startSignIn() when an attempt
// is due, with robotStateChanged() for the rows, attemptLogged() for the logs
// and robotForgotten() when a robot is no longer to be connected at the next
// start. Robots are named by their workspace's uuid and their id.
//
// Time comes from an injectable clock (milliseconds, monotonic) and the jitter
// from an injectable random source, so that tests can move time themselves
// and call runDue().
class RobotLifecycle : public QObject
{
    Q_OBJECT

public:
    using Clock = std::function<qint64()>;
    // A number in [0, 1).
    using Random = std::function<double()>;

    // A connected robot not back this long after its runner ended is
    // announced as offline.
    static constexpr qint64 offlineNoticeMs = 30 * 1000;
    // Drops (and returns) this close together make one notification.
    static constexpr qint64 coalesceMs = 5 * 1000;
    // Runners ending this long after the system woke ended because of the
    // sleep: they are started again at once and announced to nobody.
    static constexpr qint64 afterResumeMs = 30 * 1000;
    // At most this many runners are started in one slot of startSlotMs, so
    // that many robots due together do not load the machine at once.
    static constexpr int maxStartsPerSlot = 6;
    static constexpr qint64 startSlotMs = 100;

    explicit RobotLifecycle(QObject* parent = nullptr);
    ~RobotLifecycle() override;

    void setClock(Clock clock);
    void setRandom(Random random);

    // Robots.
    RobotState robotState(const QString& workspace, const QString& robotId) const;
    // Connected or reconnecting: the robot counts as connected for the
    // user's acts (Disconnect, Connect All, lock).
    bool isHeld(const QString& workspace, const QString& robotId) const;
    // The attempts that failed since the robot last connected for long.
    int attempt(const QString& workspace, const QString& robotId) const;
    // The clock's time of the next attempt; -1 when none is scheduled (none
    // waiting, one running, or one waiting for the system to wake or the
    // network to come back).
    qint64 nextAttemptAt(const QString& workspace, const QString& robotId) const;

    // Sign-ins.
    SignInState signInState(const QString& workspace) const;
    int signInsRunning() const;
    qint64 nextSignInAt(const QString& workspace) const;

    int connectedCount() const;
    int reconnectingCount() const;
    int signInStoppedCount() const;

    // A runner for the robot is being started: by the user's Connect, a
    // remembered robot, or an attempt (startRobot()); a reconnecting robot
    // stays reconnecting until its runner connects. An unattended connect (a
    // remembered robot after a sign-in at logon) is retried like a
    // reconnect when its runner ends before "connected"; the user's is not.
    void connectRequested(const QString& workspace, const QString& robotId, const QString& name,
                          bool unattended = false);
    // Whether the end of the robot's runner now is followed by another
    // attempt: it is connected, reconnecting, or connecting unattended.
    bool retriesOnEnd(const QString& workspace, const QString& robotId) const;
    // Whether the workspace's last sign-in was unattended.
    bool signInUnattended(const QString& workspace) const;
    void runnerConnected(const QString& workspace, const QString& robotId);
    // The robot's runner ended by itself (exitCode -1: it could not be
    // started). True when the robot is to be connected again: it is
    // reconnecting and the window keeps its session. False when it is
    // offline now (a first connect that never got through).
    bool runnerEnded(const QString& workspace, const QString& robotId, int exitCode, bool crashed);
    // The user disconnected the robot (row, Disconnect All, Sign Out):
    // robotForgotten() follows when it was asked for.
    void userDisconnected(const QString& workspace, const QString& robotId);
    // The robot is let go without the user's word (quit, a refused listing,
    // the window's own cleanup): nothing is forgotten, nothing more tried.
    void released(const QString& workspace, const QString& robotId);

    // A sign-in runner is being started. An unattended one (at logon, or an
    // attempt of startSignIn()) is tried again when it ends early; one from
    // the form is not.
    void signInStarted(const QString& workspace, const QString& name, bool unattended);
    void signInListed(const QString& workspace);
    // The sign-in runner ended, or could not be started, before it listed
    // robots or was refused. True when it is tried again later.
    bool signInEnded(const QString& workspace);
    // The sign-in was given up for a reason no retry mends (a reply too long
    // to read, say): signed out, nothing tried again.
    void signInAbandoned(const QString& workspace);
    // The workspace (its sign-in, or a robot's runner) refused the
    // credentials; `message` is the runner's own words. Nothing is tried
    // again (its robots stop) unless the network was known to be down, in
    // which case one more attempt follows once it is back.
    void credentialFailure(const QString& workspace, const QString& name, const QString& message);
    // Sign Out or Remove: the workspace and its robots are gone from here.
    void forgetWorkspace(const QString& workspace);
    // Everything stops; nothing is forgotten.
    void quit();

    // The platform.
    void systemSuspending();
    void systemResumed();
    void networkOnlineChanged(bool online);

    // Runs the attempts and notifications due by the clock. Called by the
    // lifecycle's own timer; tests call it after moving their clock.
    void runDue();
    // The clock's time now.
    qint64 clockNow() const { return m_clock(); }

Q_SIGNALS:
    void robotStateChanged(const QString& workspace, const QString& robotId,
                           halvik::session::RobotState state);
    // A line for the robot's log (robotId empty: the sign-in's), translated.
    void attemptLogged(const QString& workspace, const QString& robotId, const QString& text);
    // Time for the robot's next attempt: start its runner.
    void startRobot(const QString& workspace, const QString& robotId);
    // The robot is not to be connected at the next start. `wasConnected`: its
    // runner had connected, so the credentials file remembers it.
    void robotForgotten(const QString& workspace, const QString& robotId, bool wasConnected);
    // Time for the workspace's next unattended sign-in.
    void startSignIn(const QString& workspace);
    // The credentials were refused and nothing more is tried; `message` is
    // the runner's own.
    void signInStopped(const QString& workspace, const QString& message);
    // A notification decided and coalesced here; robotId empty: it is about
    // the workspace's sign-in.
    void notificationRequested(const QString& text, const QString& workspace, const QString& robotId);
    void summaryChanged(int connected, int reconnecting, int signInStopped);

private:
    using Key = QPair<QString, QString>;
    struct Robot
    {
        QString name;
        RobotState state = RobotState::Offline;
        int attempt = 0;
        qint64 nextAt = -1;
        qint64 connectedAt = -1;
        bool running = false;        // an attempt's runner is running
        bool waitingForWake = false; // ended during sleep: goes at resume
        bool waitingNetwork = false; // refused while the network was down
        bool networkRetried = false; // that one attempt has been had
        bool everConnected = false;  // its runner connected since it was asked for
        bool noticed = false;        // the user was told it is offline
        bool unattended = false;     // asked for by no one at the screen
    };
    struct SignIn
    {
        QString name;
        SignInState state = SignInState::SignedOut;
        bool unattended = false;
        int attempt = 0;
        qint64 nextAt = -1;
        bool waitingNetwork = false;
        bool networkRetried = false;
    };
    struct Notice
    {
        bool back = false; // "connected again" rather than "offline"
        QList<Key> robots;
        qint64 lastAt = 0;
        qint64 dueAt = 0;
    };

    qint64 now() const { return m_clock(); }
    void setRobotState(const Key& key, Robot& robot, RobotState state);
    void schedule(const Key& key, Robot& robot, int exitCode, bool crashed);
    void addToNotice(bool back, const Key& key);
    void fireNotice(const Notice& notice);
    void stopWorkspace(const QString& workspace, const QString& message);
    void dropFromNotices(const Key& key);
    bool sleepCaused() const;
    void everythingWaitingNow();
    void reschedule();
    void updateSummary();
    static QString endText(int exitCode, bool crashed);

    Clock m_clock;
    Random m_random;
    QHash<Key, Robot> m_robots;
    QHash<QString, SignIn> m_signIns;
    QList<Notice> m_notices;
    QTimer m_timer;
    bool m_sleeping = false;
    qint64 m_resumedAt = -1;
    int m_online = -1;            // -1 unknown, 0 down, 1 up
    QList<qint64> m_recentStarts; // within the last startSlotMs
    int m_lastConnected = 0;
    int m_lastReconnecting = 0;
    int m_lastStopped = 0;
    bool m_inRunDue = false;
};

} // namespace halvik::session

Q_DECLARE_METATYPE(halvik::session::RobotState)
