#include "gui/app/IdleSteps.h"

#include <QTimer>

#include <deque>
#include <memory>

namespace lumivo {

namespace {

void run_next(QObject* context, std::shared_ptr<std::deque<std::function<void()>>> steps) {
    if (steps->empty())
        return;
    // A zero timer fires once the events already waiting have been handled: input and paints go first.
    QTimer::singleShot(0, context, [context, steps] {
        std::function<void()> step = std::move(steps->front());
        steps->pop_front();
        step();
        run_next(context, steps);
    });
}

} // namespace

void run_in_idle_steps(QObject* context, std::vector<std::function<void()>> steps) {
    run_next(context, std::make_shared<std::deque<std::function<void()>>>(
                          std::make_move_iterator(steps.begin()), std::make_move_iterator(steps.end())));
}

} // namespace lumivo
