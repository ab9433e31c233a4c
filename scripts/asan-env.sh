# Run-time options for the sanitizer build (preset asan); sourced by scripts/test
# --asan, and by tests/support/with-xvfb for a sanitized binary.
#
# Mesa's driver makes a few one-time allocations that only its own globals point
# to, and is unloaded when the display closes. LeakSanitizer then finds those
# blocks unreachable at exit and reports them as leaks of an unknown module, which
# no suppression can name. Preloading the driver keeps it mapped until exit: its
# memory stays reachable, and every leak reported is one of our own code.
export ORL_ASAN_ENV=1
export ASAN_OPTIONS="detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_string_checks=1:verify_asan_link_order=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
for orl_driver in /usr/lib/*/dri/swrast_dri.so /usr/lib/dri/swrast_dri.so; do
  if [ -f "$orl_driver" ]; then
    export LD_PRELOAD="$orl_driver${LD_PRELOAD:+:$LD_PRELOAD}"
    break
  fi
done
unset orl_driver
