…#pragma once
int printf(const char *fmt, ...);
static int f(int (*cmp)(void *, void *), char *argv[], ...) {
  va_start(ap, x); return 300ul + (void *)0;
#ifdef X
}
#else
}
#endif
typedef int (*g)(int a);
"str /* " '\'
