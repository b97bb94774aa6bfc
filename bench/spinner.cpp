// halvik-bench spinner: a sign-in that never completes. The connect window
// (offscreen, shown) signs a workspace in against a runner that takes the
// password and then says nothing more, so the Sign In button's spinner runs
// for the whole measurement. Resident memory is sampled every second;
// spinner_rss_growth_mb is the growth from --from seconds (default 20) to the
// end (--seconds, default 120), spinner_frames the frames the spinner showed.
#include "bench.h"
#include "windowbench.h"

#include <QMovie>

using namespace windowbench;

namespace {

int runSpinner(const QStringList& arguments)
{
    const int seconds = int(bench::option(arguments, QStringLiteral("--seconds"), 120));
    const int from = int(bench::option(arguments, QStringLiteral("--from"), 20));
    Account account{QStringLiteral("stuck.halvik.app"),
                    QStringLiteral("stuck"),
                    QStringLiteral("ops@stuck.example"),
                    QStringLiteral("stuck-signin"),
                    {},
                    {}};
    Sandbox sandbox({account}, 0, 0);
    if (!sandbox.ok())
        return 1;
    const QString scenario =
        sandbox.write(QStringLiteral("stuck.scenario"),
                      "emit {\"status\":\"waiting_input\",\"msg\":\"Password\"}\nread\nhang\n");
    qputenv("HALVIK_SIM_SCENARIO", QFile::encodeName(scenario));

    bench::print("load_average_1m", loadAverage());
    auto window = std::make_unique<ConnectDialog>(nullptr);
    window->show();
    const QList<QPushButton*> buttons = workspaceButtons(window.get());
    if (buttons.size() != 1) {
        fail("expected one stored workspace");
        return 1;
    }
    buttons.first()->click();
    QLoadingButton* signIn = shownSignInButton(window.get());
    if (!signIn || !signIn->isEnabled()) {
        fail("the stored workspace's sign-in form is not ready");
        return 1;
    }
    signIn->click();
    if (!signIn->movie() || signIn->movie()->state() != QMovie::Running) {
        fail("the spinner does not run");
        return 1;
    }
    int frames = 0;
    QObject::connect(signIn->movie(), &QMovie::frameChanged, signIn, [&frames] { ++frames; });
    double atFrom = 0;
    for (int second = 1; second <= seconds; ++second) {
        spin(1000);
        if (second == from)
            atFrom = rssMb();
        if (second % 10 == 0)
            std::fprintf(stderr, "%d s: %.1f MB, %d frames\n", second, rssMb(), frames);
    }
    bench::print("spinner_rss_mb", rssMb());
    bench::print("spinner_rss_growth_mb", rssMb() - atFrom);
    bench::print("spinner_frames", frames);
    window->exit();
    return 0;
}

} // namespace

HALVIK_BENCH_COMMAND("spinner", "a sign-in that never completes: memory while the spinner runs", runSpinner,
                     true);
