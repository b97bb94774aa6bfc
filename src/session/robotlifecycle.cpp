/*
 * Keeps one record per robot and one per workspace sign-in, and decides when a dropped one is
 * tried again. Reports about runners, sign-ins, sleep and the network change a record's state and
 * due time; reschedule() then arms a single timer for the earliest due time, and runDue() sends
 * the notices and start signals that have come due. It starts no process itself: startRobot and
 * startSignIn ask for that, and the outcome has to come back through runnerConnected(),
 * runnerEnded() and their sign-in counterparts. A nextAt of -1 means that no time is set.
 */
#include "session/robotlifecycle.h"

#include "session/backoff.h"

#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QRandomGenerator>

#include <algorithm>
#include <limits>

Q_LOGGING_CATEGORY(lcLifecycle, "halvik.session.lifecycle")

namespace halvik::session {

namespace {

// Milliseconds since the first call, from one timer shared by all instances. The values can be
// compared with each other but say nothing about the time of day.
qint64 monotonicMs()
{
    static QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return timer.elapsed();
}

QString seconds(qint64 ms)
{
    // Rounds to the nearest second for the log: 2499 ms gives 2, 2500 ms gives 3.
    return QString::number((ms + 500) / 1000);
}

} // namespace

RobotLifecycle::RobotLifecycle(QObject* parent)
    : QObject(parent), m_clock(monotonicMs),
      m_random([] { return QRandomGenerator::global()->generateDouble(); })
{
    // Lets the state travel through queued connections, which copy signal arguments by their
    // registered type.
    qRegisterMetaType<halvik::session::RobotState>();
    // One shot is enough, since reschedule() arms the timer again for whatever is due next.
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &RobotLifecycle::runDue);
}

RobotLifecycle::~RobotLifecycle() = default;

void RobotLifecycle::setClock(Clock clock)
{
    // An empty function brings back the built-in clock, so m_clock can be called without a check.
    m_clock = clock ? std::move(clock) : Clock(monotonicMs);
}

void RobotLifecycle::setRandom(Random random)
{
    m_random =
        random ? std::move(random) : Random([] { return QRandomGenerator::global()->generateDouble(); });
}

// A robot without a record reads as Offline, which is why letting a robot go simply erases its
// record.
RobotState RobotLifecycle::robotState(const QString& workspace, const QString& robotId) const
{
    const auto it = m_robots.constFind({workspace, robotId});
    return it == m_robots.cend() ? RobotState::Offline : it->state;
}

bool RobotLifecycle::isHeld(const QString& workspace, const QString& robotId) const
{
    const RobotState state = robotState(workspace, robotId);
    return state == RobotState::Connected || state == RobotState::Reconnecting;
}

int RobotLifecycle::attempt(const QString& workspace, const QString& robotId) const
{
    return m_robots.value({workspace, robotId}).attempt;
}

// Gives -1 also for a reconnecting robot whose attempt is running or which waits for the wake or
// the network, as its nextAt is -1 then.
qint64 RobotLifecycle::nextAttemptAt(const QString& workspace, const QString& robotId) const
{
    const auto it = m_robots.constFind({workspace, robotId});
    return it == m_robots.cend() || it->state != RobotState::Reconnecting ? -1 : it->nextAt;
}

SignInState RobotLifecycle::signInState(const QString& workspace) const
{
    return m_signIns.value(workspace).state;
}

int RobotLifecycle::signInsRunning() const
{
    return int(std::count_if(m_signIns.cbegin(), m_signIns.cend(),
                             [](const SignIn& s) { return s.state == SignInState::SigningIn; }));
}

qint64 RobotLifecycle::nextSignInAt(const QString& workspace) const
{
    const auto it = m_signIns.constFind(workspace);
    return it == m_signIns.cend() || it->state != SignInState::Retrying ? -1 : it->nextAt;
}

int RobotLifecycle::connectedCount() const
{
    return int(std::count_if(m_robots.cbegin(), m_robots.cend(),
                             [](const Robot& r) { return r.state == RobotState::Connected; }));
}

int RobotLifecycle::reconnectingCount() const
{
    return int(std::count_if(m_robots.cbegin(), m_robots.cend(),
                             [](const Robot& r) { return r.state == RobotState::Reconnecting; }));
}

int RobotLifecycle::signInStoppedCount() const
{
    return int(std::count_if(m_signIns.cbegin(), m_signIns.cend(),
                             [](const SignIn& s) { return s.state == SignInState::Stopped; }));
}

// The new state is stored before the signal goes out, so a receiver that asks robotState() already
// sees it. Setting the same state again emits nothing.
void RobotLifecycle::setRobotState(const Key& key, Robot& robot, RobotState state)
{
    if (robot.state == state)
        return;
    robot.state = state;
    Q_EMIT robotStateChanged(key.first, key.second, state);
}

// Foretells what runnerEnded() would return for this robot now, without changing anything. The two
// conditions have to be kept in step.
bool RobotLifecycle::retriesOnEnd(const QString& workspace, const QString& robotId) const
{
    const auto it = m_robots.constFind({workspace, robotId});
    if (it == m_robots.cend())
        return false;
    return it->state == RobotState::Connected || it->state == RobotState::Reconnecting ||
           (it->state == RobotState::Connecting && it->unattended);
}

bool RobotLifecycle::signInUnattended(const QString& workspace) const
{
    return m_signIns.value(workspace).unattended;
}

void RobotLifecycle::connectRequested(const QString& workspace, const QString& robotId, const QString& name,
                                      bool unattended)
{
    const Key key{workspace, robotId};
    Robot& robot = m_robots[key];
    if (!name.isEmpty())
        robot.name = name;
    // This is a retry of a dropped robot, so the record is kept: its attempt count, everConnected
    // and noticed must outlive the attempt. Clearing nextAt keeps the timer from starting it a
    // second time.
    if (robot.state == RobotState::Reconnecting) {
        robot.running = true;
        robot.nextAt = -1;
    } else {
        // A fresh connect keeps nothing but the name, so the attempts of an earlier connection do
        // not lengthen its waits.
        robot = Robot{robot.name};
        robot.unattended = unattended;
        setRobotState(key, robot, RobotState::Connecting);
    }
    reschedule();
    updateSummary();
}

void RobotLifecycle::runnerConnected(const QString& workspace, const QString& robotId)
{
    const Key key{workspace, robotId};
    auto it = m_robots.find(key);
    if (it == m_robots.end())
        return;
    Robot& robot = *it;
    // A late or repeated report must not bring a stopped robot back or restart the connection time
    // of a connected one.
    if (robot.state != RobotState::Connecting && robot.state != RobotState::Reconnecting)
        return;
    robot.running = false;
    robot.nextAt = -1;
    robot.waitingForWake = false;
    robot.waitingNetwork = false;
    robot.networkRetried = false;
    robot.everConnected = true;
    // The attempt count is left alone here. runnerEnded() clears it once the connection has proved
    // stable, so a robot that connects and soon drops again keeps waiting longer each time.
    robot.connectedAt = now();
    setRobotState(key, robot, RobotState::Connected);
    // The user hears that a robot is back only if fireNotice() told them it was offline. Otherwise
    // its pending offline notice is withdrawn, and a short drop passes in silence.
    if (robot.noticed) {
        robot.noticed = false;
        addToNotice(true, key);
    } else {
        dropFromNotices(key);
    }
    reschedule();
    updateSummary();
}

// True during sleep and for afterResumeMs after the wake, as a runner may notice only then that
// its connection is gone. A negative m_resumedAt means no wake has been recorded.
bool RobotLifecycle::sleepCaused() const
{
    return m_sleeping || (m_resumedAt >= 0 && now() - m_resumedAt <= afterResumeMs);
}

QString RobotLifecycle::endText(int exitCode, bool crashed)
{
    // A negative exit code stands for a runner that never started, and it takes precedence over
    // the crash flag.
    if (exitCode < 0)
        return tr("The robot runner could not be started");
    if (crashed)
        return tr("Runner ended (crashed)");
    return tr("Runner ended (exit code %1)").arg(exitCode);
}

// Returns true when the robot will be tried again, with the next attempt already planned by
// schedule(). An unknown or stopped robot gives false, so a refused sign-in is not followed by
// more attempts.
bool RobotLifecycle::runnerEnded(const QString& workspace, const QString& robotId, int exitCode, bool crashed)
{
    const Key key{workspace, robotId};
    auto it = m_robots.find(key);
    if (it == m_robots.end())
        return false;
    Robot& robot = *it;
    if (robot.state == RobotState::Connecting && !robot.unattended) {
        // A first connect that never got through is the user's to try again.
        m_robots.erase(it);
        Q_EMIT robotStateChanged(workspace, robotId, RobotState::Offline);
        updateSummary();
        return false;
    }
    if (robot.state != RobotState::Connected && robot.state != RobotState::Reconnecting &&
        robot.state != RobotState::Connecting)
        return false;

    // Has to be read before the state changes below, since both the stability check and the notice
    // depend on it.
    const bool wasConnected = robot.state == RobotState::Connected;
    // After two minutes connected the next wait is the first one again, about 2 s. A robot that
    // drops sooner goes on counting: after attempt 4 comes attempt 5, with a nominal 32 s.
    if (wasConnected && now() - robot.connectedAt >= Backoff::stableMs)
        robot.attempt = 0;
    robot.running = false;
    setRobotState(key, robot, RobotState::Reconnecting);
    schedule(key, robot, exitCode, crashed);
    // A failed retry adds no notice, because the drop that began the retries already did. A drop
    // caused by sleep is expected and is not reported.
    if (wasConnected && !sleepCaused())
        addToNotice(false, key);
    reschedule();
    updateSummary();
    return true;
}

// Sets when a dropped robot is tried next and logs it. Only an end that sleep does not explain
// raises the attempt count.
void RobotLifecycle::schedule(const Key& key, Robot& robot, int exitCode, bool crashed)
{
    const QString ended = endText(exitCode, crashed);
    if (m_sleeping) {
        // No time can be set while asleep; everythingWaitingNow() makes the robot due at the wake.
        robot.nextAt = -1;
        robot.waitingForWake = true;
        Q_EMIT attemptLogged(key.first, key.second,
                             tr("%1; reconnecting once the system has woken").arg(ended));
        return;
    }
    if (sleepCaused()) {
        // The sleep ended it: no wait, and no attempt counted against it.
        robot.nextAt = now();
        Q_EMIT attemptLogged(key.first, key.second, tr("%1; reconnecting now").arg(ended));
        return;
    }
    ++robot.attempt;
    // The third attempt has a nominal wait of 8000 ms. A random value of 0 shortens it to 6400 ms,
    // logged as 6 s; 0.5 leaves it unchanged.
    const qint64 delay = Backoff::delay(robot.attempt, m_random());
    robot.nextAt = now() + delay;
    Q_EMIT attemptLogged(
        key.first, key.second,
        tr("%1; reconnecting in %2 s, attempt %3").arg(ended, seconds(delay)).arg(robot.attempt));
}

void RobotLifecycle::userDisconnected(const QString& workspace, const QString& robotId)
{
    const Key key{workspace, robotId};
    const auto it = m_robots.constFind(key);
    const bool known = it != m_robots.cend();
    // Read before released() erases the record. For an unknown robot, robotForgotten is still
    // sent, with false.
    const bool wasConnected = known && it->everConnected;
    released(workspace, robotId);
    Q_EMIT robotForgotten(workspace, robotId, wasConnected);
}

// Drops a robot without robotForgotten, for callers other than the user's own disconnect. A runner
// that ends afterwards finds no record, so it is not retried.
void RobotLifecycle::released(const QString& workspace, const QString& robotId)
{
    const Key key{workspace, robotId};
    auto it = m_robots.find(key);
    if (it == m_robots.end())
        return;
    const bool change = it->state != RobotState::Offline;
    m_robots.erase(it);
    dropFromNotices(key);
    if (change)
        Q_EMIT robotStateChanged(workspace, robotId, RobotState::Offline);
    reschedule();
    updateSummary();
}

void RobotLifecycle::signInStarted(const QString& workspace, const QString& name, bool unattended)
{
    SignIn& signIn = m_signIns[workspace];
    if (!name.isEmpty())
        signIn.name = name;
    // Only an unattended start of a sign-in that was already retrying continues its count. A start
    // by the user, or one from another state, begins at zero and regains its one extra attempt
    // after a network failure.
    if (!unattended || signIn.state != SignInState::Retrying) {
        signIn.attempt = 0;
        signIn.networkRetried = false;
    }
    signIn.unattended = unattended;
    signIn.waitingNetwork = false;
    signIn.nextAt = -1;
    // This also leaves Stopped, so a later refusal is told to the user again.
    signIn.state = SignInState::SigningIn;
    reschedule();
    updateSummary();
}

void RobotLifecycle::signInListed(const QString& workspace)
{
    const auto it = m_signIns.find(workspace);
    if (it == m_signIns.end())
        return;
    // Listing the robots is the proof that the sign-in worked, so the count and the extra network
    // attempt are renewed here.
    it->state = SignInState::SignedIn;
    it->attempt = 0;
    it->nextAt = -1;
    it->networkRetried = false;
    updateSummary();
}

bool RobotLifecycle::signInEnded(const QString& workspace)
{
    const auto it = m_signIns.find(workspace);
    // An end after the robots were listed is no failure, and one that follows a refusal must not
    // undo what credentialFailure() decided.
    if (it == m_signIns.end() || it->state != SignInState::SigningIn)
        return false;
    if (!it->unattended) {
        it->state = SignInState::SignedOut;
        return false;
    }
    it->state = SignInState::Retrying;
    // As with robots, an end during sleep counts no attempt and waits for the wake. A sign-in that
    // ends shortly after the wake takes the ordinary delay, though.
    if (m_sleeping) {
        it->nextAt = -1;
        Q_EMIT attemptLogged(workspace, QString(),
                             tr("The sign-in ended before it listed the robots; trying again once the system "
                                "has woken"));
    } else {
        ++it->attempt;
        const qint64 delay = Backoff::delay(it->attempt, m_random());
        it->nextAt = now() + delay;
        Q_EMIT attemptLogged(
            workspace, QString(),
            tr("The sign-in ended before it listed the robots; trying again in %1 s, attempt %2")
                .arg(seconds(delay))
                .arg(it->attempt));
    }
    reschedule();
    updateSummary();
    return true;
}

void RobotLifecycle::signInAbandoned(const QString& workspace)
{
    const auto it = m_signIns.find(workspace);
    if (it == m_signIns.end())
        return;
    // Leaving Retrying ends the attempts; leaving Stopped lowers the stopped count, hence the
    // summary below. The workspace's robots are not touched.
    it->state = SignInState::SignedOut;
    it->nextAt = -1;
    reschedule();
    updateSummary();
}

// Sorts a refusal into four cases, tried in this order: robots whose attempt ran while the network
// was down, an unattended sign-in in the same position, the user's own sign-in with no robots
// depending on it, and otherwise a real refusal that stops the workspace.
void RobotLifecycle::credentialFailure(const QString& workspace, const QString& name, const QString& message)
{
    SignIn& signIn = m_signIns[workspace];
    if (!name.isEmpty())
        signIn.name = name;
    // A refused sign-in while the network is known to be down may be the
    // network's doing (the runner has one word for both): one more attempt
    // once it is back, and then no more.
    bool robotsWaiting = false;
    for (auto it = m_robots.begin(); it != m_robots.end(); ++it) {
        // Only a robot with an attempt under way can have been refused. networkRetried allows this
        // once: a second refusal before the robot connects falls through to the cases below.
        if (it.key().first == workspace && it->state == RobotState::Reconnecting && it->running &&
            m_online == 0 && !it->networkRetried) {
            it->running = false;
            it->waitingNetwork = true;
            it->networkRetried = true;
            it->nextAt = -1;
            robotsWaiting = true;
            Q_EMIT attemptLogged(workspace, it.key().second,
                                 tr("The sign-in was refused while the network is down; trying again once it "
                                    "is back"));
        }
    }
    if (robotsWaiting) {
        reschedule();
        return;
    }
    if (signIn.state == SignInState::SigningIn && signIn.unattended && m_online == 0 &&
        !signIn.networkRetried) {
        // Retrying without a due time parks the sign-in until everythingWaitingNow() finds the
        // network back.
        signIn.state = SignInState::Retrying;
        signIn.waitingNetwork = true;
        signIn.networkRetried = true;
        signIn.nextAt = -1;
        Q_EMIT attemptLogged(
            workspace, QString(),
            tr("The sign-in was refused while the network is down; trying again once it is back"));
        reschedule();
        updateSummary();
        return;
    }
    // A sign-in from the form is the user's own: the dialog tells them, and
    // there are no attempts to stop.
    bool robotsAsked = false;
    // Any robot still connecting, connected or reconnecting depends on this sign-in, so then even
    // a refusal of the user's own sign-in stops the workspace.
    for (auto it = m_robots.cbegin(); it != m_robots.cend(); ++it) {
        if (it.key().first == workspace && it->state != RobotState::Offline &&
            it->state != RobotState::Stopped)
            robotsAsked = true;
    }
    if (signIn.state == SignInState::SigningIn && !signIn.unattended && !robotsAsked) {
        signIn.state = SignInState::SignedOut;
        updateSummary();
        return;
    }
    stopWorkspace(workspace, message);
}

// Ends all attempts for a workspace until someone signs in again. Its robots keep their records as
// Stopped, unlike released ones.
void RobotLifecycle::stopWorkspace(const QString& workspace, const QString& message)
{
    SignIn& signIn = m_signIns[workspace];
    // Several runners of one workspace may each report the refusal; only the first report sends
    // the signal and the notification.
    const bool toldBefore = signIn.state == SignInState::Stopped;
    signIn.state = SignInState::Stopped;
    signIn.nextAt = -1;
    signIn.waitingNetwork = false;
    // The states change first and are told after: a receiver may let a
    // robot go at once.
    QList<Key> stopped;
    for (auto it = m_robots.begin(); it != m_robots.end(); ++it) {
        if (it.key().first != workspace || it->state == RobotState::Offline ||
            it->state == RobotState::Stopped)
            continue;
        it->nextAt = -1;
        it->running = false;
        it->state = RobotState::Stopped;
        dropFromNotices(it.key());
        stopped.append(it.key());
    }
    // Works on the copied keys, because a receiver that lets a robot go changes m_robots during
    // this loop.
    for (const Key& key : std::as_const(stopped))
        Q_EMIT robotStateChanged(key.first, key.second, RobotState::Stopped);
    if (!toldBefore) {
        Q_EMIT signInStopped(workspace, message);
        const QString name = signIn.name.isEmpty() ? workspace : signIn.name;
        Q_EMIT notificationRequested(
            tr("Workspace %1 refused the sign-in; sign in again to reconnect its robots").arg(name),
            workspace, QString());
    }
    reschedule();
    updateSummary();
}

void RobotLifecycle::forgetWorkspace(const QString& workspace)
{
    m_signIns.remove(workspace);
    // The keys are collected first, since released() erases from the map being walked.
    QList<Key> gone;
    for (auto it = m_robots.cbegin(); it != m_robots.cend(); ++it) {
        if (it.key().first == workspace)
            gone.append(it.key());
    }
    for (const Key& key : std::as_const(gone))
        released(key.first, key.second);
    reschedule();
    updateSummary();
}

// Empties everything without a state signal per robot; only the summary is sent. Runners that end
// after this are unknown, so nothing is started again.
void RobotLifecycle::quit()
{
    m_timer.stop();
    m_robots.clear();
    m_signIns.clear();
    m_notices.clear();
    updateSummary();
}

void RobotLifecycle::systemSuspending()
{
    // Waiting robots keep their times. runDue() does nothing while this is set, and the wake arms
    // the timer again.
    m_sleeping = true;
    qCInfo(lcLifecycle) << "the system goes to sleep";
}

void RobotLifecycle::systemResumed()
{
    // Cleared before the waiting attempts are made due, or runDue() would ignore them. The time
    // recorded next opens the window that sleepCaused() checks.
    m_sleeping = false;
    m_resumedAt = now();
    qCInfo(lcLifecycle) << "the system woke";
    // Robots that dropped before the sleep are due now too: the network they
    // waited for is most likely back with the wake.
    everythingWaitingNow();
}

void RobotLifecycle::networkOnlineChanged(bool online)
{
    const int before = m_online;
    m_online = online ? 1 : 0;
    // A repeated online report must not cut the waits short, so only a change counts. Going
    // offline leaves planned attempts as they are.
    if (online && before != 1)
        everythingWaitingNow();
}

// Makes waiting robots and sign-ins due at once without changing their attempt counts. Many robots
// may come due together; runDue() spreads their starts.
void RobotLifecycle::everythingWaitingNow()
{
    const qint64 t = now();
    for (Robot& robot : m_robots) {
        if (robot.state != RobotState::Reconnecting || robot.running)
            continue;
        // A wake alone must not use up the one extra attempt while the network is still known to
        // be down.
        if (robot.waitingNetwork && m_online == 0)
            continue;
        robot.waitingForWake = false;
        robot.waitingNetwork = false;
        robot.nextAt = t;
    }
    for (SignIn& signIn : m_signIns) {
        if (signIn.state != SignInState::Retrying)
            continue;
        if (signIn.waitingNetwork && m_online == 0)
            continue;
        signIn.waitingNetwork = false;
        signIn.nextAt = t;
    }
    reschedule();
}

// Gathers robots that drop or return close together into one notification. A robot joins the
// newest notice of its kind if that one last grew within coalesceMs, and each arrival pushes the
// due time back, so a steady trickle keeps delaying it.
void RobotLifecycle::addToNotice(bool back, const Key& key)
{
    const qint64 t = now();
    const qint64 wait = back ? coalesceMs : offlineNoticeMs;
    for (auto it = m_notices.rbegin(); it != m_notices.rend(); ++it) {
        if (it->back == back && t - it->lastAt <= coalesceMs) {
            it->robots.append(key);
            it->lastAt = t;
            it->dueAt = t + wait;
            return;
        }
    }
    m_notices.append(Notice{back, {key}, t, t + wait});
}

void RobotLifecycle::dropFromNotices(const Key& key)
{
    // A notice may be left empty; it stays in the list until due, and fireNotice() then says
    // nothing.
    for (Notice& notice : m_notices)
        notice.robots.removeAll(key);
}

void RobotLifecycle::fireNotice(const Notice& notice)
{
    QList<Key> told;
    for (const Key& key : notice.robots) {
        auto it = m_robots.find(key);
        if (it == m_robots.end())
            continue;
        // The states are checked again because they may have changed since the robot was added.
        // Marking noticed here is what later allows the message that the robot is back.
        if (notice.back ? it->state == RobotState::Connected : it->state == RobotState::Reconnecting) {
            if (!notice.back)
                it->noticed = true;
            told.append(key);
        }
    }
    if (told.isEmpty())
        return;
    const Key& first = told.first();
    const QString name = m_robots.value(first).name.isEmpty() ? first.second : m_robots.value(first).name;
    QString text;
    if (told.size() == 1)
        text = notice.back ? tr("Robot %1 is connected again").arg(name)
                           : tr("Robot %1 is offline; reconnecting").arg(name);
    else
        text = notice.back ? tr("%n robots are connected again", nullptr, int(told.size()))
                           : tr("%n robots are offline; reconnecting", nullptr, int(told.size()));
    // A message about several robots still carries the ids of the first one only.
    Q_EMIT notificationRequested(text, first.first, first.second);
}

// Works in two stages: it first settles what is due and marks it as taken, then emits the start
// signals. Receivers can therefore call back into this object without upsetting the loops over its
// maps.
void RobotLifecycle::runDue()
{
    if (m_inRunDue)
        return;
    // Nothing is tried between the system's word that it sleeps and its wake:
    // the network is going away, and the wake tries everything anyway.
    if (m_sleeping)
        return;
    // Blocks a nested run and turns reschedule() into a no-op, in case a receiver of a notice
    // calls in. The call at the end makes up for it.
    m_inRunDue = true;
    const qint64 t = now();

    // Notifications first: a robot about to be tried is still offline.
    for (qsizetype i = 0; i < m_notices.size();) {
        if (m_notices.at(i).dueAt <= t) {
            // Taken out before it is sent, so that it cannot fire twice.
            const Notice notice = m_notices.takeAt(i);
            fireNotice(notice);
        } else {
            ++i;
        }
    }

    QList<QString> signIns;
    for (auto it = m_signIns.begin(); it != m_signIns.end(); ++it) {
        if (it->state == SignInState::Retrying && it->nextAt >= 0 && it->nextAt <= t) {
            // Marks the sign-in as handed out; otherwise the next run would start it again before
            // signInStarted() is called.
            it->nextAt = -1;
            signIns.append(it.key());
        }
    }

    QList<QPair<qint64, Key>> due;
    for (auto it = m_robots.cbegin(); it != m_robots.cend(); ++it) {
        if (it->state == RobotState::Reconnecting && !it->running && it->nextAt >= 0 && it->nextAt <= t)
            due.append({it->nextAt, it.key()});
    }
    // Longest overdue first, with the key deciding between equal times, so the limit below holds
    // back the latest.
    std::sort(due.begin(), due.end());

    // At most maxStartsPerSlot starts within any startSlotMs; the others
    // wait until the oldest of those leaves the window.
    while (!m_recentStarts.isEmpty() && t - m_recentStarts.first() >= startSlotMs)
        m_recentStarts.removeFirst();
    QList<Key> starts;
    for (const auto& [at, key] : std::as_const(due)) {
        Robot& robot = m_robots[key];
        if (m_recentStarts.size() >= maxStartsPerSlot) {
            // That is the moment the oldest start leaves the window. If more robots wait than
            // places come free, the rest are put off again in the same way.
            robot.nextAt = m_recentStarts.first() + startSlotMs;
            continue;
        }
        m_recentStarts.append(t);
        robot.running = true;
        robot.nextAt = -1;
        starts.append(key);
    }
    // Cleared before the start signals, so that calls made by their receivers can set the timer.
    m_inRunDue = false;

    for (const QString& workspace : std::as_const(signIns)) {
        // An earlier receiver may have abandoned this sign-in or quit meanwhile, so its state is
        // checked again.
        if (m_signIns.value(workspace).state == SignInState::Retrying)
            Q_EMIT startSignIn(workspace);
    }
    for (const Key& key : std::as_const(starts)) {
        const auto it = m_robots.constFind(key);
        if (it != m_robots.cend() && it->state == RobotState::Reconnecting && it->running) {
            // The count can be 0 when sleep ended a stable connection, since that drop is not
            // counted; the log then says attempt 1.
            Q_EMIT attemptLogged(key.first, key.second,
                                 tr("Reconnecting, attempt %1").arg(qMax(1, it->attempt)));
            Q_EMIT startRobot(key.first, key.second);
        }
    }
    reschedule();
}

// Has to follow each change to a due time, or the timer would fire for the old one. Robots and
// sign-ins with no time set are passed over.
void RobotLifecycle::reschedule()
{
    if (m_inRunDue)
        return;
    qint64 next = std::numeric_limits<qint64>::max();
    for (const Robot& robot : std::as_const(m_robots)) {
        if (robot.state == RobotState::Reconnecting && !robot.running && robot.nextAt >= 0)
            next = std::min(next, robot.nextAt);
    }
    for (const SignIn& signIn : std::as_const(m_signIns)) {
        if (signIn.state == SignInState::Retrying && signIn.nextAt >= 0)
            next = std::min(next, signIn.nextAt);
    }
    for (const Notice& notice : std::as_const(m_notices))
        next = std::min(next, notice.dueAt);
    if (next == std::numeric_limits<qint64>::max()) {
        m_timer.stop();
        return;
    }
    // An overdue time gives 0, which fires from the event loop rather than at once. The upper
    // bound fits the timer's int; firing too early is harmless, as runDue() finds nothing due and
    // arms it again.
    const qint64 wait = std::clamp<qint64>(next - now(), 0, std::numeric_limits<int>::max());
    m_timer.start(int(wait));
}

void RobotLifecycle::updateSummary()
{
    const int connected = connectedCount();
    const int reconnecting = reconnectingCount();
    const int stopped = signInStoppedCount();
    if (connected == m_lastConnected && reconnecting == m_lastReconnecting && stopped == m_lastStopped)
        return;
    // Stored before the signal, so a nested call from a receiver compares with the new counts and
    // does not repeat them.
    m_lastConnected = connected;
    m_lastReconnecting = reconnecting;
    m_lastStopped = stopped;
    Q_EMIT summaryChanged(connected, reconnecting, stopped);
}

} // namespace halvik::session
