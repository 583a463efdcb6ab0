#pragma once
// The start-up picture; it stays on top and goes away as soon as it loses activation.

#include <QSplashScreen>

class SplashScreen : public QSplashScreen {
    Q_OBJECT
public:
    SplashScreen();

signals:
    void visibleChanged();

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
};
