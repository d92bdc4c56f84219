#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
# The README introduces and the manual holds the rest: the README stays under 20,000 characters, opens
# with the two commands, and every link of it into the manual finds its section there.
#   check-readme.py <source folder>
import os
import re
import sys

root = sys.argv[1]
readme = open(f"{root}/README.md", encoding="utf-8").read()
manual = open(f"{root}/docs/manual.md", encoding="utf-8").read()
problems = []
if len(readme) >= 20000:
    problems.append(f"README.md has {len(readme)} characters, 20,000 at most")
commands = re.search(r"```sh\n# build and start the program\n(.+)\n\n# build and run every test\n(.+)\n```", readme)
if not commands or readme.find("```sh") > 2000:
    problems.append("README.md does not open with the two commands")
elif "bash tools/run-tests.sh" not in commands.group(2):
    problems.append("the README's test command is not the one .ci/run runs")


def anchor(heading):
    return re.sub(r"[^\w\- ]", "", heading.lower()).replace(" ", "-")


sections = {anchor(h) for h in re.findall(r"^#+ (.+)$", manual, re.M)}
links = re.findall(r"\(docs/manual\.md(?:#([^)]*))?\)", readme)
if not links:
    problems.append("README.md does not link the manual")
for target in links:
    if target and target not in sections:
        problems.append(f"README.md links docs/manual.md#{target}, which is no section of it")
for local in re.findall(r"\]\((?!https?:)([^)#]+)", manual):
    if not os.path.exists(os.path.join(root, "docs", local)):
        problems.append(f"docs/manual.md links {local}, which is not there")
for problem in problems:
    print(problem, file=sys.stderr)
sys.exit(1 if problems else 0)
