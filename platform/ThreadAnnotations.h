#pragma once
// The locking rules of a class, written beside the state they guard, in a form clang checks
// at compile time (-Wthread-safety, on for the whole tree). A member marked
// ORVALE_GUARDED_BY(mutex_) may be read or written only with mutex_ held; a function marked
// ORVALE_REQUIRES(mutex_) may be called only with it held, and one marked ORVALE_EXCLUDES(mutex_)
// only without. The lock types that carry these rules are in platform/Mutex.h (the standard
// library's own are not annotated). Other compilers see nothing.

#if defined(__clang__)
#define ORVALE_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define ORVALE_THREAD_ANNOTATION(x)
#endif

// A type that is a lock (a "capability" in clang's words), and one whose objects hold a lock
// for their lifetime.
#define ORVALE_CAPABILITY(name) ORVALE_THREAD_ANNOTATION(capability(name))
#define ORVALE_SCOPED_CAPABILITY ORVALE_THREAD_ANNOTATION(scoped_lockable)

// Data read or written only with the lock held; the pointee of a pointer likewise.
#define ORVALE_GUARDED_BY(x) ORVALE_THREAD_ANNOTATION(guarded_by(x))
#define ORVALE_PT_GUARDED_BY(x) ORVALE_THREAD_ANNOTATION(pt_guarded_by(x))

// A lock always taken before, or after, another (the order that keeps two locks deadlock-free).
#define ORVALE_ACQUIRED_BEFORE(...) ORVALE_THREAD_ANNOTATION(acquired_before(__VA_ARGS__))
#define ORVALE_ACQUIRED_AFTER(...) ORVALE_THREAD_ANNOTATION(acquired_after(__VA_ARGS__))

// What a function expects of its caller: the lock held, or not held.
#define ORVALE_REQUIRES(...) ORVALE_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define ORVALE_EXCLUDES(...) ORVALE_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))

// What a function does to a lock: takes it, releases it, or takes it when it returns `ok`.
#define ORVALE_ACQUIRE(...) ORVALE_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define ORVALE_RELEASE(...) ORVALE_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define ORVALE_TRY_ACQUIRE(...) ORVALE_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))

// A function that returns the lock named (an accessor the analysis can see through), and one
// that asserts at run time that the lock is held.
#define ORVALE_RETURN_CAPABILITY(x) ORVALE_THREAD_ANNOTATION(lock_returned(x))
#define ORVALE_ASSERT_CAPABILITY(x) ORVALE_THREAD_ANNOTATION(assert_capability(x))

// For the rare function whose locking the analysis cannot follow (a lock handed between
// objects); say why beside each use.
#define ORVALE_NO_THREAD_SAFETY_ANALYSIS ORVALE_THREAD_ANNOTATION(no_thread_safety_analysis)
