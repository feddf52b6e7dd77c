// Counts what the compiler destroys of values made for an awaited call. g++ 12
// destroys an aggregate made inside a `co_await` expression (a closure, a
// braced aggregate) once more than it made it; a value named before the
// statement is destroyed once. The probe fails when a named form is off (the
// rule the application keeps would no longer be enough) and reports which
// direct forms this compiler gets wrong, so a compiler change shows whether
// the rule is still needed.
#include <coroutine>
#include <cstdio>
#include <exception>
#include <utility>

namespace {

int made = 0;
int destroyed = 0;

struct Counted {
    int v;
    explicit Counted(int x) : v(x) { ++made; }
    Counted(const Counted& o) : v(o.v) { ++made; }
    Counted& operator=(const Counted&) = default;
    ~Counted() { ++destroyed; }
};

struct Aggregate {
    Counted c;
};

struct Built {
    Counted c;
    explicit Built(int x) : c(x) {}
};

// A lazy task, enough for one awaiting coroutine and one awaited one.
struct Task {
    struct promise_type {
        int value = 0;
        std::coroutine_handle<> next;
        Task get_return_object() { return Task{std::coroutine_handle<promise_type>::from_promise(*this)}; }
        std::suspend_always initial_suspend() noexcept { return {}; }
        struct Final {
            bool await_ready() noexcept { return false; }
            std::coroutine_handle<> await_suspend(std::coroutine_handle<promise_type> h) noexcept {
                auto n = h.promise().next;
                return n ? n : std::noop_coroutine();
            }
            void await_resume() noexcept {}
        };
        Final final_suspend() noexcept { return {}; }
        void return_value(int v) { value = v; }
        void unhandled_exception() { std::terminate(); }
    };
    std::coroutine_handle<promise_type> h;
    explicit Task(std::coroutine_handle<promise_type> hh) : h(hh) {}
    Task(Task&& o) noexcept : h(std::exchange(o.h, {})) {}
    Task(const Task&) = delete;
    ~Task() {
        if (h) h.destroy();
    }
    bool await_ready() { return false; }
    std::coroutine_handle<> await_suspend(std::coroutine_handle<> c) {
        h.promise().next = c;
        return h;
    }
    int await_resume() { return h.promise().value; }
};

template <class F>
Task call(F f) {
    co_return f();
}
Task byAggregate(const Aggregate& a) { co_return a.c.v; }
Task byBuilt(const Built& b) { co_return b.c.v; }
Task byCounted(const Counted& c) { co_return c.v; }
Counted makeCounted(int x) { return Counted(x); }

struct Ready {
    Counted c;
    bool await_ready() { return true; }
    void await_suspend(std::coroutine_handle<>) {}
    int await_resume() { return c.v; }
};

// Direct forms: made inside the awaited expression.
Task closureCapture() {
    Counted c(1);
    co_return co_await call([c] { return c.v; });
}
Task closureInitCapture() {
    co_return co_await call([c = Counted(2)] { return c.v; });
}
Task bracedAggregate() { co_return co_await byAggregate(Aggregate{Counted(3)}); }
Task bracedAwaiter() { co_return co_await Ready{Counted(4)}; }
Task constructedValue() { co_return co_await byBuilt(Built(5)); }
Task callResult() { co_return co_await byCounted(makeCounted(6)); }

// Named forms: what the application writes.
Task closureNamed() {
    Counted c(11);
    auto f = [c] { return c.v; };
    co_return co_await call(f);
}
Task aggregateNamed() {
    Aggregate a{Counted(12)};
    co_return co_await byAggregate(a);
}
Task awaiterNamed() {
    Ready r{Counted(13)};
    co_return co_await r;
}
Task callResultNamed() {
    const Counted c = makeCounted(14);
    co_return co_await byCounted(c);
}

struct Case {
    const char* name;
    Task (*run)();
    bool named;
};

}  // namespace

int main() {
    const Case cases[] = {
        {"closure with a copied capture", closureCapture, false},
        {"closure with an init-capture", closureInitCapture, false},
        {"braced aggregate argument", bracedAggregate, false},
        {"braced aggregate awaiter", bracedAwaiter, false},
        {"constructed class argument", constructedValue, false},
        {"call result argument", callResult, false},
        {"named closure", closureNamed, true},
        {"named aggregate", aggregateNamed, true},
        {"named awaiter", awaiterNamed, true},
        {"named call result", callResultNamed, true},
    };
    int namedOff = 0;
    int directOff = 0;
    for (const Case& c : cases) {
        made = destroyed = 0;
        {
            Task t = c.run();
            while (!t.h.done()) t.h.resume();
        }
        const bool ok = made == destroyed;
        std::printf("%-32s %s made %d, destroyed %d%s\n", c.name, c.named ? "(named) " : "(direct)", made, destroyed,
                    ok ? "" : "  <- off");
        if (!ok) ++(c.named ? namedOff : directOff);
    }
    std::printf("direct forms this compiler destroys wrongly: %d\n", directOff);
    return namedOff == 0 ? 0 : 1;
}
