#!/usr/bin/env python3
"""The documentation check against a miniature project (fixture/): each page or changelog of
the table must pass, or fail with the problem it holds, and only that one."""
import os
import subprocess
import sys

here = os.path.dirname(os.path.abspath(__file__))
check = os.path.join(here, 'docs_check.py')
fixture = os.path.join(here, 'fixture')

# (arguments, the problem said, or None when the page passes)
CASES = [
    (['pages/good.md'], None),
    (['pages/other.md'], None),
    (['pages/broken_link.md'], 'pages/broken_link.md:3: the link missing.md leads nowhere'),
    (['pages/broken_anchor.md'], 'pages/other.md has no heading #no-such-section'),
    (['pages/broken_image.md'], 'the link ../docs/missing.png leads nowhere'),
    (['pages/unknown_variable.md'], 'the variable VANTREL_NO_SUCH is read nowhere'),
    (['pages/unknown_variable_in_prose.md'], 'the variable SDL_NO_SUCH_HINT is read nowhere'),
    (['pages/missing_file.md'], 'no file or folder scrpts/run.sh'),
    (['pages/missing_bare_file.md'], 'no file named main_loop.cpp'),
    (['pages/unknown_target.md'], 'make no-such-target: no such target'),
    (['pages/split_code_span.md'], 'pages/split_code_span.md:3: a code span runs over the end'),
    (['pages/no_such_page.md'], 'pages/no_such_page.md:0: no such page'),
    (['--changelog', 'changelog_good.md'], None),
    (['--changelog', 'changelog_wrong_date.md'], '2.0.0 is dated 2025-12-31, VANTREL_RELEASE_DATE is 2026-01-02'),
    (['--changelog', 'changelog_wrong_version.md'], 'the newest release is 1.9.0'),
    (['--changelog', 'changelog_no_unreleased.md'], 'no [Unreleased] section'),
]

failures = 0
for arguments, problem in CASES:
    run = subprocess.run([sys.executable, check, '--root', fixture] + arguments,
                         capture_output=True, text=True)
    lines = run.stdout.strip().split('\n')
    if problem is None:
        ok = run.returncode == 0
    else:
        ok = run.returncode == 1 and len(lines) == 1 and problem in lines[0]
    if not ok:
        failures += 1
        print('FAIL %s: wanted %s, got exit %d:\n%s%s' % (
            ' '.join(arguments), 'a pass' if problem is None else repr(problem),
            run.returncode, run.stdout, run.stderr))
    else:
        print('ok   %s' % ' '.join(arguments))
print('%d of %d cases as they should be' % (len(CASES) - failures, len(CASES)))
sys.exit(1 if failures else 0)
