// Printing for the conformance program: one line per type, record, field, constant and function, in
// a form that is equal on both sides exactly when the declarations agree.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <type_traits>

// Ours keeps the Winsock functions whose form differs from the C library's in a namespace.
#ifdef _WIN32
#define SM_WINSOCK_FUNCTION(f) ::f
#else
#define SM_WINSOCK_FUNCTION(f) platform::winsock::f
#endif

template <class T> void showType(const char* name) {
    if constexpr (std::is_arithmetic_v<T>)
        std::printf("type %s %zu %s\n", name, sizeof(T), std::is_signed_v<T> ? "signed" : "unsigned");
    else
        std::printf("type %s %zu\n", name, sizeof(T));
}

// The alignment tells a packed record (pragma pack 1) from a naturally aligned one of the same size.
inline void showRecord(const char* name, std::size_t size, std::size_t alignment) {
    std::printf("record %s %zu align %zu\n", name, size, alignment);
}
inline void showField(const char* record, const char* field, std::size_t offset) {
    std::printf("field %s.%s %zu\n", record, field, offset);
}

// A text constant; a character pointer that is not an array (MAKEINTRESOURCE) is a pointer value.
template <std::size_t N> void showConstant(const char* name, const char (&text)[N]) {
    std::printf("constant %s \"%s\"\n", name, text);
}
template <class T> void showConstant(const char* name, T value) {
    if constexpr (std::is_pointer_v<T>)
        std::printf("constant %s pointer 0x%llx\n", name,
                    static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(value)));
    else if constexpr (std::is_signed_v<T>)
        std::printf("constant %s %zu signed %lld\n", name, sizeof(T), static_cast<long long>(value));
    else
        std::printf("constant %s %zu unsigned %llu\n", name, sizeof(T),
                    static_cast<unsigned long long>(value));
}

// What a pointer argument points to must agree too (ioctlsocket's u_long, for one).
template <class T> std::size_t pointeeSize() {
    using P = std::remove_cv_t<std::remove_pointer_t<T>>;
    if constexpr (!std::is_pointer_v<T> || std::is_void_v<P> || std::is_function_v<P>)
        return 0;
    else if constexpr (requires { sizeof(P); })
        return sizeof(P);
    else
        return 0;
}
template <class T> void showArgument() { std::printf(" %zu/%zu", sizeof(T), pointeeSize<T>()); }

template <class R, class... A> void showSignature(const char* name, R (*)(A...)) {
    std::printf("function %s returns", name);
    if constexpr (std::is_void_v<R>)
        std::printf(" void");
    else
        showArgument<R>();
    std::printf(" takes");
    (showArgument<A>(), ...);
    std::printf("\n");
}
// A function's type only: nothing is called or linked.
template <class F> void showFunction(const char* name) {
    showSignature(name, static_cast<std::add_pointer_t<F>>(nullptr));
}
