// A stand-in program for the single-instance tests: it starts the guard like the program does.
// "--hold" keeps a first instance running until it is killed; otherwise a process that remains
// the first instance prints "first" and ends with 3, and one that handed over ends inside the guard.

#include <QCoreApplication>
#include <QThread>

#include <cstdio>

#include "single_app_instance.h"

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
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
