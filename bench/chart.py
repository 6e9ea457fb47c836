#!/usr/bin/env python3
"""The benchmark's picture: each live row beside its floor and its anchor
(DOSBox, or js-dos for the page), and every goal's ratio.
Usage: chart.py bench-results.json chart.png"""
import json
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402


def main(results, out):
    with open(results) as f:
        data = json.load(f)
    rows = data["rows"]
    live = [r for r in rows if r["of_floor"] and r["unit"] == "% core"]
    goals = [r for r in rows if r["goal"] is not None and r["ratio"] is not None]

    fig, (a, b) = plt.subplots(2, 1, figsize=(11, 9), gridspec_kw={"height_ratios": [1, 1.3]})
    xs = range(len(live))
    w = 0.27
    for i, (key, label, colour) in enumerate(
        [("value", "Quorvane", "#1f6fb4"), ("floor", data.get("floor", "floor program"), "#7a7a7a"),
         ("anchor", data.get("anchor", "DOSBox on retrace.com"), "#d8782a")]):
        a.bar([x + (i - 1) * w for x in xs], [r[key] or 0 for r in live], w, label=label,
              color=colour)
    a.set_xticks(list(xs))
    a.set_xticklabels([r["figure"].replace(", ", "\n") for r in live], fontsize=8)
    a.set_ylabel("% of one core")
    a.set_title("Live, whole process, the same seconds")
    a.legend()

    # How far each figure stands from its goal: below 1 is met for an upper
    # bound; for a lower bound the ratio is inverted so that below 1 is met too.
    def distance(r):
        limit = r["goal"] if r["of_floor"] else 1.0
        v = r["ratio"] / limit
        return 1 / v if r["goal_is"] == "at least" and v else v

    ys = range(len(goals))
    d = [distance(r) for r in goals]
    b.barh(list(ys), d, color=["#3a9a4a" if r["met"] else "#c23b3b" for r in goals])
    b.axvline(1, color="black", linewidth=1)
    b.set_xscale("log")
    b.set_yticks(list(ys))
    b.set_yticklabels([r["figure"].strip() for r in goals], fontsize=8)
    b.invert_yaxis()
    b.set_xlabel("figure over its goal (below 1: met; green met, red MISSED)")
    fig.suptitle(data["machine"], fontsize=9)
    fig.tight_layout()
    fig.savefig(out, dpi=90)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
