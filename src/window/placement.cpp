#include "window/placement.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWidget>

namespace kelvane {

namespace {

// How long after a window first shows its frame is still being settled: the
// window manager adds its frame, then may place the window; after that the
// place is the user's.
constexpr int SETTLING_MS = 1500;

class FrameKeeper : public QObject {
public:
    FrameKeeper(QWidget* window, bool mayShrink) : QObject(window), mayShrink_(mayShrink) {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* window = static_cast<QWidget*>(watched);
        switch (event->type()) {
        case QEvent::Show:
            if (!clock_.isValid()) {
                clock_.start();
                // The frame may be known only once the window manager has
                // answered; look again then, whatever events come.
                for (const int ms : {0, 100, 400, SETTLING_MS - 100})
                    QTimer::singleShot(ms, this, [this, window] { keep(window); });
            }
            keep(window);
            break;
        case QEvent::Move:
        case QEvent::Resize:
            if (clock_.isValid() && clock_.elapsed() < SETTLING_MS)
                keep(window);
            break;
        default:
            break;
        }
        return false;
    }

private:
    void keep(QWidget* window) {
        if (!window->isVisible() || busy_)
            return;
        const QScreen* screen = window->screen();
        if (!screen)
            return;
        const QRect available = screen->availableGeometry();
        const QRect frame = window->frameGeometry();
        if (available.contains(frame))
            return;
        busy_ = true;
        if (mayShrink_ &&
            (frame.width() > available.width() || frame.height() > available.height())) {
            const QSize margins = frame.size() - window->geometry().size();
            window->resize(window->size().boundedTo(available.size() - margins));
        }
        window->move(placeWithin(window->frameGeometry(), available));
        busy_ = false;
    }

    bool mayShrink_;
    bool busy_ = false;
    QElapsedTimer clock_;
};

} // namespace

void keepFrameOnScreen(QWidget* window, bool mayShrink) {
    new FrameKeeper(window, mayShrink);
}

} // namespace kelvane
