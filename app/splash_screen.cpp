/*
 * Closes a topmost splash window when it is deactivated, and signals after it is shown or hidden.
 */
#include "app/splash_screen.h"

#include <QEvent>

SplashScreen::SplashScreen() : QSplashScreen(QPixmap(), Qt::WindowStaysOnTopHint) {}

bool SplashScreen::event(QEvent* event) {
    // Without a window to wait for, finish closes at once.
    if (event->type() == QEvent::WindowDeactivate)
        finish(nullptr);
    return QSplashScreen::event(event);
}

void SplashScreen::showEvent(QShowEvent* event) {
    QSplashScreen::showEvent(event);
    emit visibleChanged();
}

void SplashScreen::hideEvent(QHideEvent* event) {
    QSplashScreen::hideEvent(event);
    emit visibleChanged();
}
