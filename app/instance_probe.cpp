// A stand-in program for the single-instance tests: it starts the guard like the program does.
// "--startup-only" ends before the guard; "--hold" keeps a first instance running until it is killed; otherwise a process that remains
// the first instance prints "first" and ends with 3, and one that handed over ends inside the guard.

#include <QCoreApplication>
#include <QThread>

#include <cstdio>

#include "app/single_app_instance.h"

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    // Ends before the guard: lets a test tell the process start-up time from the hand-over time.
    if (application.arguments().contains(QStringLiteral("--startup-only")))
        return 0;
    SingleAppInstance instance;
    if (application.arguments().contains(QStringLiteral("--hold"))) {
        std::printf("ready\n");
        std::fflush(stdout);
        for (;;)
            QThread::sleep(1);
    }
    std::printf("first\n");
    return 3;
}
