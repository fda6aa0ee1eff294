# SPDX-License-Identifier: MIT
"""Turns the samples of a benchmark run into the one table it prints."""
import math
import statistics

# Each figure: title, unit, format, how it scales the samples, and its targets.
# A target is (reference, limit, strict): ours ÷ reference must be at most `limit` (below it when
# strict); reference None means an absolute limit on ours' median.
FIGURES = [
    ("first_pixel", "1 Start to first pixel", "ms", "{:.0f}", [("floor", 0.30, False)]),
    ("start", "1 Start to splash painted", "ms", "{:.0f}",
     [("floor", 1.05, False), ("MiniBrowser", 0.95, True), ("pywebview", 0.95, True), ("Chromium", 0.95, True)]),
    ("memory", "2 PSS of the tree, idle demo UI", "MiB", "{:.1f}",
     [("floor", 0.90, False), ("Chromium", 0.50, False)]),
    ("server_pss", "  (the analysis server, apart)", "MiB", "{:.1f}", []),
    ("bridge", "3 Bridge round trip, median", "ms", "{:.3f}", [("floor", 1.5, False)]),
    ("bridge_p99", "3 Bridge round trip, p99", "ms", "{:.3f}", []),
    ("read:10MB.txt", "4 read_text_file 10 MB", "s", "{:.3f}", []),
    ("read:50MB.txt", "4 read_text_file 50 MB", "s", "{:.3f}", [(None, 1.0, False), ("fetch()", 1.0, False)]),
    ("bytes:10MB.txt", "4 fs.readFile 10 MB (bytes)", "s", "{:.3f}", []),
    ("bytes:50MB.txt", "4 fs.readFile 50 MB (bytes)", "s", "{:.3f}", [("fs.readTextFile", 1.0, False)]),
    ("gone", "5 Close request to window gone", "s", "{:.3f}", [(None, 0.1, False)]),
    ("close", "5 Close request to exit", "s", "{:.3f}", [(None, 0.2, False)]),
    ("responsive:read", "7 Longest screen gap, read_text_file 100 MB", "ms", "{:.0f}", [(None, 100, False)]),
    ("responsive:write", "7 Longest screen gap, write_text_file 100 MB", "ms", "{:.0f}", [(None, 100, False)]),
    ("responsive:idle", "  (the animation alone)", "ms", "{:.0f}", []),
    ("session_growth", "8 Shell's own PSS growth, long session", "MiB", "{:.1f}", [(None, 4, False)]),
    ("session_warm", "  (after the warm-up round)", "MiB", "{:.1f}", []),
    ("session_end", "  (at the end)", "MiB", "{:.1f}", []),
    ("session_private", "  (its private memory's growth)", "MiB", "{:.1f}", []),
]
SIZE_LIMIT = 1_000_000  # bytes: 1.0 MB


def spread(values, fmt):
    return f"{fmt.format(min(values))}-{fmt.format(max(values))}"


def ratio_text(pairs):
    ratios = [ours / ref for ours, ref in pairs if ref]
    if not ratios:
        return "", None
    median = statistics.median(ratios)
    text = f"{median:.2f}x" if len(ratios) == 1 else f"{median:.2f}x ({min(ratios):.2f}-{max(ratios):.2f})"
    return text, median


def verdict(value, limit, strict):
    if value is None or math.isnan(value):
        return "n/a"
    return "PASS" if (value < limit if strict else value <= limit) else "MISS"


def limit_text(limit, strict, unit=None):
    if unit:
        return f"<= {limit:g} {unit}"
    return f"< {limit:.2f}x" if strict else f"<= {limit:.2f}x"


def reference_programs(figure, samples, pairs):
    names = [name for (fig, name) in samples if fig == figure and name != "ours"]
    order = ["floor", "MiniBrowser", "pywebview", "Chromium", "fetch()", "engine: reply", "engine: scheme fetch",
             "fs.readTextFile"]
    return sorted(set(names), key=lambda n: order.index(n) if n in order else 99)


def render(samples, pairs, failures, sizes, rounds, calls):
    header = ["Figure", "Program", "Median", "Spread", "n", "Ours / ref (pairs)", "Target", "Result"]
    rows = []
    for key, title, unit, fmt, targets in FIGURES:
        target_for = {ref: (limit, strict) for ref, limit, strict in targets}
        ours = samples.get((key, "ours"), [])
        references = reference_programs(key, samples, pairs)
        if not ours and not failures.get((key, "ours")) and not any(samples.get((key, r)) for r in references):
            continue
        label = f"{title} ({unit})"
        if ours:
            absolute = target_for.get(None)
            median = statistics.median(ours)
            rows.append([label, "ours", fmt.format(median), spread(ours, fmt), str(len(ours)), "",
                         limit_text(absolute[0], absolute[1], unit) if absolute else "",
                         verdict(median, *absolute) if absolute else ""])
            label = ""
        elif failures.get((key, "ours")):
            rows.append([label, "ours", "failed", "", "0", "", "", "MISS"])
            label = ""
        for reference in references:
            values = samples.get((key, reference), [])
            text, ratio = ratio_text(pairs.get((key, reference), []))
            target = target_for.get(reference)
            rows.append([label, reference,
                         fmt.format(statistics.median(values)) if values else "-",
                         spread(values, fmt) if values else "", str(len(values)), text,
                         limit_text(*target) if target else "",
                         verdict(ratio, *target) if target else ""])
            label = ""
    if sizes:
        label = "6 Executable, stripped (bytes)"
        for name, size in sizes.items():
            is_ours = name == "ours"
            ratio = f"{sizes['ours'] / size:.2f}x" if not is_ours and "ours" in sizes else ""
            rows.append([label, name, str(size), "", "1", ratio,
                         f"<= {SIZE_LIMIT}" if is_ours else "", verdict(size, SIZE_LIMIT, False) if is_ours else ""])
            label = ""

    widths = [max(len(str(row[i])) for row in rows + [header]) for i in range(len(header))]
    line = lambda cells: "  ".join(str(c).ljust(w) for c, w in zip(cells, widths)).rstrip()
    out = [f"Orvanta bench: {rounds} alternating pairs per reference, {calls} bridge calls per run; "
           "spread is min-max; ratios are ours / reference, taken pair by pair (median, min-max)",
           line(header), line(["-" * w for w in widths])]
    previous_figure = None
    for row in rows:
        if row[0] and previous_figure is not None:
            out.append("")
        if row[0]:
            previous_figure = row[0]
        out.append(line(row))
    for (figure, name), texts in sorted(failures.items()):
        out.append(f"failed: {figure} {name}: {len(texts)} run(s): {texts[0]}")
    return "\n".join(out)
