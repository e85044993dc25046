#!/usr/bin/env python3
"""Writes the C source of the test library that the extension tests load (libexttest.so).

One function per call shape: sig_<code> for every signature code of 0 to 4 arguments (units
digit the result, 1 real or 2 text; then one digit per argument from the tens on, 1 real or
2 text), reals_<n> and realstext_<n> for 5 to 16 real arguments. A text result echoes the
arguments in order ("r1.5|sabc|n": r and the real, s and the text, n for a null text); a
real result is the weighted sum a1 + 10 a2 + 100 a3 ..., a text counting as its length and
a null text as -1. Every function but calls() counts its calls.
"""
import itertools
import sys

HEAD = r'''
#include <pthread.h>
#include <stdio.h>
#include <string.h>

static int s_calls;
static char s_echo[1024];

static void echo_start(void) { s_echo[0] = 0; }
static void echo_real(double v) {
  size_t n = strlen(s_echo);
  snprintf(s_echo + n, sizeof s_echo - n, "%sr%g", n ? "|" : "", v);
}
static void echo_text(const char* t) {
  size_t n = strlen(s_echo);
  if (t)
    snprintf(s_echo + n, sizeof s_echo - n, "%ss%s", n ? "|" : "", t);
  else
    snprintf(s_echo + n, sizeof s_echo - n, "%sn", n ? "|" : "");
}
static double text_weight(const char* t) { return t ? (double)strlen(t) : -1.0; }

double calls(void) { return s_calls; }
/* Init and final functions: a line on the runner's standard output. */
double say_init(void) { ++s_calls; printf("native init ran\n"); fflush(stdout); return 1; }
double say_final(void) { ++s_calls; printf("native final ran\n"); fflush(stdout); return 1; }
const char* null_text(void) { ++s_calls; return NULL; }
const char* null5(double a, double b, double c, double d, double e) {
  (void)a, (void)b, (void)c, (void)d, (void)e;
  ++s_calls;
  return NULL;
}

static char s_static[16] = "before";
const char* static_text(void) { ++s_calls; return s_static; }
double static_change(void) { ++s_calls; strcpy(s_static, "after"); return 0; }
double static_reset(void) { ++s_calls; strcpy(s_static, "before"); return 0; }

/* The runner's entry points, handed over by RegisterCallbacks. */
typedef void (*PostEvent)(int map, int kind);
typedef int (*CreateMap)(int count, ...);
typedef int (*AddReal)(int map, const char* key, double value);
typedef int (*AddString)(int map, const char* key, const char* value);
static PostEvent s_post;
static CreateMap s_create;
static AddReal s_addReal;
static AddString s_addString;

void RegisterCallbacks(void* post, void* create, void* addReal, void* addString) {
  s_post = (PostEvent)post;
  s_create = (CreateMap)create;
  s_addReal = (AddReal)addReal;
  s_addString = (AddString)addString;
}

static int s_kind;
static void* post_from_thread(void* unused) {
  (void)unused;
  int map = s_create(0);
  s_addReal(map, "value", 2);
  s_addString(map, "text", "thread");
  s_post(map, s_kind);
  return NULL;
}

/* Posts one event from the calling thread and one from a thread of its own; 2 when both went. */
double fire(double kind) {
  ++s_calls;
  if (!s_post) return 0;
  s_kind = (int)kind;
  s_post(s_create(2, "value", 1.0, (const char*)NULL, "text", 0.0, "main"), s_kind);
  pthread_t thread;
  if (pthread_create(&thread, NULL, post_from_thread, NULL) != 0) return 1;
  pthread_join(thread, NULL);
  return 2;
}
'''


def signature(result, args):
    code = result + sum(kind * 10 ** (k + 1) for k, kind in enumerate(args))
    params = ", ".join(("double" if kind == 1 else "const char*") + f" a{k}" for k, kind in enumerate(args)) or "void"
    lines = [f"{'double' if result == 1 else 'const char*'} sig_{code}({params}) {{", "  ++s_calls;"]
    if result == 2:
        lines.append("  echo_start();")
        lines += [f"  echo_{'real' if kind == 1 else 'text'}(a{k});" for k, kind in enumerate(args)]
        lines.append("  return s_echo;")
    else:
        terms = [f"{10 ** k:.0f}.0 * {'a' + str(k) if kind == 1 else 'text_weight(a' + str(k) + ')'}"
                 for k, kind in enumerate(args)]
        lines.append("  return " + (" + ".join(terms) or "0.0") + ";")
    lines.append("}")
    return "\n".join(lines)


def reals(n, text):
    params = ", ".join(f"double a{k}" for k in range(n))
    if text:
        body = ["  echo_start();"] + [f"  echo_real(a{k});" for k in range(n)] + ["  return s_echo;"]
        head = f"const char* realstext_{n}({params}) {{"
    else:
        body = ["  return " + " + ".join(f"{10 ** k:.0f}.0 * a{k}" for k in range(n)) + ";"]
        head = f"double reals_{n}({params}) {{"
    return "\n".join([head, "  ++s_calls;"] + body + ["}"])


def main():
    parts = [HEAD]
    for n in range(5):
        for args in itertools.product((1, 2), repeat=n):
            for result in (1, 2):
                parts.append(signature(result, args))
    for n in range(5, 17):
        parts.append(reals(n, False))
        parts.append(reals(n, True))
    with open(sys.argv[1], "w") as out:
        out.write("\n\n".join(parts) + "\n")


main()
