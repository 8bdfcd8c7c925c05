// SPDX-License-Identifier: GPL-3.0-or-later
// The process's operator new and delete, counting every new: how a
// benchmark tells its heap allocations per pass.

#include "counting_new.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
// Single-object news, plain and aligned, each add one to this shared counter and then allocate
// with the C library; array forms forward to them, and every delete ends in free.
std::atomic<uint64_t> g_news{0};
}  // namespace

uint64_t CountedNews() {
  // Relaxed order is enough: the count guards no other data.
  return g_news.load(std::memory_order_relaxed);
}

void* operator new(std::size_t n) {
  g_news.fetch_add(1, std::memory_order_relaxed);
  // malloc(0) may return null, which would look like exhaustion, so zero asks for one byte.
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) {
  return operator new(n);
}
void* operator new(std::size_t n, std::align_val_t a) {
  g_news.fetch_add(1, std::memory_order_relaxed);
  const std::size_t align = static_cast<std::size_t>(a);
  // Rounds the size up to a multiple of the alignment: 20 bytes at 32 become 32.
  if (void* p = std::aligned_alloc(align, (n + align - 1) / align * align)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n, std::align_val_t a) {
  return operator new(n, a);
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete[](void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  std::free(p);
}
// Memory from aligned_alloc also goes back through free.
void operator delete(void* p, std::align_val_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
  std::free(p);
}
