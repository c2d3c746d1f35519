// libOpticore's own translation unit. The whole library comes in from the
// internal static library ovra_core; the version script keeps only the C
// interface (ovra_...) and the list functions (List_...) visible.
