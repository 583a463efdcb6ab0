#pragma once
// The core's side of the box reader's contract: a platform table over a standard input stream and
// the process heap, and owning handles that check the opening call and close exactly once.

#include <functional>
#include <initializer_list>
#include <memory>
#include "core/mp4reader/zq7.h"

struct zq7_play_t;

namespace lumbra {

// The stream slot's handle is the address of a std::istream.
zq7_init makeStreamPlatformTable();

template <typename T>
class ZQHandle {
public:
    using Close = std::function<zq7_retcode(T*)>;

    explicit ZQHandle(Close close) : m_close(std::move(close)) {}

    // open receives the address of a raw handle that starts null. A code outside accepted fails
    // "initialise succeeded"; a handle stored before that is still closed when the last copy goes.
    template <typename Open>
    zq7_retcode initialise(Open&& open, std::initializer_list<zq7_retcode> accepted);

    T* get() const { return m_handle.get(); }
    bool empty() const { return !m_handle; }

private:
    Close m_close;
    std::shared_ptr<T> m_handle;
};

void assertInitialised(bool accepted);

template <typename T>
template <typename Open>
zq7_retcode ZQHandle<T>::initialise(Open&& open, std::initializer_list<zq7_retcode> accepted) {
    T* raw = nullptr;
    const zq7_retcode code = open(&raw);
    if (raw) {
        Close close = m_close;
        m_handle.reset(raw, [close](T* p) {
            if (p) close(p);
        });
    }
    bool ok = false;
    for (zq7_retcode a : accepted) ok = ok || a == code;
    assertInitialised(ok);
    return code;
}

using ZQHandle_zq7_com_t = ZQHandle<zq7_com_t>;
using ZQHandle_zq7_play_t = ZQHandle<zq7_play_t>;

// A handle opened on a play handle; keeps that play handle open while it lives. Members go in
// reverse order, so the sub-handle is closed before the parent copy is let go.
template <typename T>
class ZQSubHandle {
public:
    ZQSubHandle(ZQHandle_zq7_play_t parent, std::function<zq7_retcode(zq7_play_t*, T*)> close)
        : m_parent(std::move(parent)),
          m_handle([raw = m_parent.get(), close = std::move(close)](T* p) { return close(raw, p); }) {}

    template <typename Open>
    zq7_retcode initialise(Open&& open, std::initializer_list<zq7_retcode> accepted) {
        return m_handle.initialise(std::forward<Open>(open), accepted);
    }
    T* get() const { return m_handle.get(); }
    bool empty() const { return m_handle.empty(); }

private:
    ZQHandle_zq7_play_t m_parent;
    ZQHandle<T> m_handle;
};

// A new library context over the platform table; fails "initialise succeeded" when refused.
ZQHandle_zq7_com_t createZQContext();

}  // namespace lumbra
