#!/usr/bin/env python3
"""The layering of the tree, as a test: each folder includes only the folders below it, only
src/ui and src/app include Qt Widgets, and the simulator includes nothing of src/ (it is an
independent peer). Prints every include that breaks a rule, with its file and line; exit 1
when there is one.

usage: check_layering.py SOURCE_DIR QT_WIDGETS_INCLUDE_DIR
"""
import os
import re
import sys

# What each folder may include of the project's own folders, beside itself.
ALLOWED = {
    "src/platform": set(),
    "src/support": {"platform"},
    "src/discovery": {"platform", "support"},
    "src/config": {"discovery", "platform", "support"},
    "src/http": {"discovery", "platform", "support"},
    "src/flow": {"config", "discovery", "http", "platform", "support"},
    "src/ui": {"config", "discovery", "flow", "http", "platform", "support"},
    "src/app": {"ui", "config", "discovery", "flow", "http", "platform", "support"},
    "cli": {"config", "discovery", "flow", "http", "platform", "support"},
    "sim": set(),
}
WIDGETS_ALLOWED = {"src/ui", "src/app"}
PROJECT_FOLDERS = {"platform", "support", "discovery", "config", "http", "flow", "ui", "app"}
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def widget_headers(qt_widgets_dir):
    names = set()
    for entry in os.listdir(qt_widgets_dir):
        if entry.startswith("Q") and "." not in entry:
            names.add(entry)
    return names


def main():
    root, widgets_dir = sys.argv[1], sys.argv[2]
    widgets = widget_headers(widgets_dir)
    if not widgets:
        print(f"no Qt Widgets headers found in {widgets_dir}")
        return 1
    problems = []
    for folder, allowed in ALLOWED.items():
        own = folder.split("/")[-1]
        for dirpath, _, files in os.walk(os.path.join(root, folder)):
            for name in sorted(files):
                if not name.endswith((".h", ".cpp")):
                    continue
                path = os.path.join(dirpath, name)
                relative = os.path.relpath(path, root)
                with open(path, encoding="utf-8") as source:
                    for number, line in enumerate(source, 1):
                        match = INCLUDE.match(line)
                        if not match:
                            continue
                        kind, target = match.groups()
                        head = target.split("/")[0]
                        if kind == '"' and "/" in target and head in PROJECT_FOLDERS:
                            if folder == "sim":
                                problems.append(f"{relative}:{number}: the simulator includes "
                                                f"the application's {target}")
                            elif head != own and head not in allowed:
                                problems.append(f"{relative}:{number}: {folder} includes "
                                                f"{target}, from a folder above it")
                        widget = (target.startswith("QtWidgets/") or
                                  (kind == "<" and target in widgets))
                        if widget and folder not in WIDGETS_ALLOWED:
                            problems.append(f"{relative}:{number}: {folder} includes the Qt "
                                            f"Widgets header {target}")
    for problem in problems:
        print(problem)
    print(f"layering: {len(problems)} problem(s)")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
