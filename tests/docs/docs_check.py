#!/usr/bin/env python3
"""Checks that what the README and the documentation pages name exists.

  docs_check.py [--root DIR] [--changelog FILE] [PAGE...]

PAGEs are relative to the root (default: the repository this script lies in); without any, the
README, CHANGELOG.md, docs/*.md and bench/README.md. For each page:

  links      every relative Markdown link and image ([text](path), ![alt](path#anchor), and
             reference definitions "[label]: path") leads to a file or folder, relative to the
             page, and every #anchor to a heading of the page it names (GitHub's slugs);
  spans      no code span runs over the end of a line (it would escape the checks below);
  files      every path in code (backticks, code blocks) that has a slash or a source file's
             extension exists in the repository: a path by itself from the root, a bare file
             name anywhere in the tree. Paths under build folders, install trees and the run
             folder, absolute paths, options, and placeholders (NAME, DIR, <N>) are not files
             of the repository and are left alone;
  targets    every `make TARGET` in code is a target of the Makefile;
  variables  every environment variable named (VANTREL_, SDL_, XDG_ and WAYLAND_ names, and
             any NAME=value in code) is read by the code: getenv or SDL_getenv in the sources,
             an expansion in the scripts, $ENV{} in CMake; or is a setting of the CMake build.

With --changelog FILE (CHANGELOG.md by default when it is among the pages), the newest release
in it must be the version and release date set in the top CMakeLists.txt, and the Debian
changelog and AppStream templates must take theirs from there.

Each problem is printed as PAGE:LINE: what is wrong; the exit code is 1 when there is any.
"""
import argparse
import os
import re
import sys

SOURCE_EXTENSIONS = ('.sh', '.cpp', '.h', '.py', '.cmake', '.in', '.md', '.supp', '.desktop')
# First folders of paths that are made, not kept: build folders, the run folder's contents,
# install trees.
MADE_ROOTS = {'build', 'datas', 'frames', 'games', 'lib', 'share', 'usr', 'etc', 'home'}
PLACEHOLDER = re.compile(r'NAME|REV|DIR\b|FILE\b|KIND|WxH|<|\*|(^|/)[A-Z][A-Z_]+(/|$)')
ENV_PREFIXES = ('VANTREL_', 'SDL_', 'XDG_', 'WAYLAND_')
CAPS_NAME = re.compile(r'(?<![A-Za-z0-9_@])([A-Z][A-Z0-9]*(?:_[A-Z0-9]+)+)(?![A-Za-z0-9_])')
SCANNED_FOLDERS = ('src', 'tools', 'bench', 'scripts', 'packaging', 'cmake', '.ci')


def slug(heading):
    """GitHub's anchor for a heading: lower case, punctuation dropped, spaces to hyphens."""
    text = re.sub(r'`|\*\*|\*|_(?=\W)|(?<=\W)_', '', heading.strip().lower())
    text = re.sub(r'\[([^\]]*)\]\([^)]*\)', r'\1', text)
    text = re.sub(r'[^\w\- ]', '', text)
    return text.replace(' ', '-')


class Page:
    """A Markdown page split into prose and code, each with its line numbers."""

    def __init__(self, path):
        self.path = path
        self.prose = []   # (line number, text without code spans)
        self.code = []    # (line number, code text)
        self.anchors = set()
        counts = {}
        fenced = False
        indented = False  # inside an indented code block
        blank = True      # the line before was blank
        with open(path, encoding='utf-8') as handle:
            lines = handle.read().split('\n')
        for number, line in enumerate(lines, 1):
            if line.lstrip().startswith('```'):
                fenced = not fenced
                continue
            if fenced:
                self.code.append((number, line))
                continue
            if line.startswith('    ') and line.strip() and (indented or blank):
                indented = True
                self.code.append((number, line))
                continue
            blank = line.strip() == ''
            if not blank:
                indented = False
            heading = re.match(r'#{1,6}\s+(.*)', line)
            if heading:
                base = slug(heading.group(1))
                n = counts.get(base, 0)
                counts[base] = n + 1
                self.anchors.add(base if n == 0 else '%s-%d' % (base, n))
            spans = re.findall(r'`([^`]+)`', line)
            for span in spans:
                self.code.append((number, span.replace('\\|', '|')))
            self.prose.append((number, re.sub(r'`[^`]+`', ' ', line)))

    def all_text(self):
        return self.prose + self.code


class Repository:
    def __init__(self, root):
        self.root = root
        self.names = set()
        fixture = os.path.join(root, 'tests', 'docs', 'fixture')
        for folder, dirs, files in os.walk(root):
            # the check's own fixture is a miniature project of its own, not part of this one
            dirs[:] = [d for d in dirs if d != '.git' and not d.startswith('build')
                       and os.path.join(folder, d) != fixture]
            self.names.update(files)
        self.top = set(os.listdir(root))
        self.targets = self._make_targets()
        self.environment, self.cmake = self._variables()

    def _make_targets(self):
        targets = set()
        makefile = os.path.join(self.root, 'Makefile')
        if os.path.exists(makefile):
            for line in open(makefile, encoding='utf-8'):
                rule = re.match(r'([A-Za-z0-9_.\- ]+):(?!=)', line)
                if rule:
                    targets.update(rule.group(1).split())
        return targets

    def _variables(self):
        environment, cmake = set(), set()
        files = [os.path.join(self.root, 'Makefile'), os.path.join(self.root, 'CMakeLists.txt')]
        for folder in SCANNED_FOLDERS:
            for base, _, names in os.walk(os.path.join(self.root, folder)):
                files += [os.path.join(base, name) for name in names]
        for path in files:
            if not os.path.isfile(path):
                continue
            try:
                text = open(path, encoding='utf-8').read()
            except UnicodeDecodeError:
                continue
            environment.update(re.findall(r'getenv\(\s*"([A-Za-z0-9_]+)"', text))
            environment.update(re.findall(r'\$ENV\{([A-Za-z0-9_]+)\}', text))
            name = os.path.basename(path)
            if name.endswith(('.sh', '.in')) or name in ('Makefile', 'run'):
                environment.update(re.findall(r'\$\{?([A-Za-z_][A-Za-z0-9_]*)', text))
            if name == 'CMakeLists.txt' or name.endswith('.cmake'):
                cmake.update(re.findall(r'\b(?:set|option)\(\s*([A-Za-z0-9_]+)', text))
        return environment, cmake

    def has_path(self, path):
        return os.path.exists(os.path.join(self.root, path))


def path_candidates(code):
    """The words of a piece of code that name files of the repository."""
    for word in re.split(r'[\s,;()"\'|]+', code):
        word = word.strip('`').rstrip('.:')
        while word.startswith('./'):
            word = word[2:]
        if '=' in word:
            continue
        if not word or word.startswith(('-', '/', '~', '$', '..', 'http')) or PLACEHOLDER.search(word):
            continue
        has_slash = '/' in word
        if not has_slash and not word.endswith(SOURCE_EXTENSIONS) and word != 'CMakeLists.txt':
            continue
        if not re.fullmatch(r'[A-Za-z0-9_.+\-/]+', word):
            continue
        first = word.split('/')[0]
        if has_slash and (first in MADE_ROOTS or first.startswith('build')):
            continue
        yield word


def make_targets(code):
    """The targets of each `make ...` command in a piece of code."""
    for match in re.finditer(r'(?:^|[\s;&|(])make((?:\s+[^\s;&|#)]+)*)', code):
        for word in match.group(1).split():
            if '=' in word or word.startswith('-'):
                continue
            yield word


def variable_names(page):
    for number, text in page.all_text():
        for name in CAPS_NAME.findall(text):
            if name.startswith(ENV_PREFIXES):
                yield number, name
    for number, code in page.code:
        for name in re.findall(r'(?:^|[\s(])([A-Z][A-Z0-9_]*)=', code):
            if '_' in name and not name.startswith(ENV_PREFIXES):
                yield number, name


def check_page(repo, relative, pages):
    problems = []
    path = os.path.join(repo.root, relative)
    page = pages.setdefault(relative, Page(path))
    folder = os.path.dirname(relative)

    def say(number, message):
        problems.append('%s:%d: %s' % (relative, number, message))

    span_open = False
    for number, text in page.prose:
        if text.count('`') % 2:
            if not span_open:
                say(number, 'a code span runs over the end of the line, where it cannot be checked')
            span_open = not span_open
        links = re.findall(r'!?\[[^\]]*\]\(\s*([^)\s]+)(?:\s+"[^"]*")?\s*\)', text)
        definition = re.match(r'\s*\[[^\]]+\]:\s*(\S+)', text)
        if definition:
            links.append(definition.group(1))
        for target in links:
            if re.match(r'[a-z]+:', target):
                continue
            file_part, _, anchor = target.partition('#')
            linked = os.path.normpath(os.path.join(folder, file_part)) if file_part else relative
            if not repo.has_path(linked):
                say(number, 'the link %s leads nowhere (no %s)' % (target, linked))
                continue
            if anchor:
                if not linked.endswith('.md') or os.path.isdir(os.path.join(repo.root, linked)):
                    say(number, 'the link %s has an anchor into a page that is not Markdown' % target)
                    continue
                other = pages.setdefault(linked, Page(os.path.join(repo.root, linked)))
                if anchor not in other.anchors:
                    say(number, 'the link %s: %s has no heading #%s' % (target, linked, anchor))

    seen = set()
    for number, code in page.code:
        for word in path_candidates(code):
            if (number, word) in seen:
                continue
            seen.add((number, word))
            if '/' in word:
                if not repo.has_path(word):
                    say(number, 'no file or folder %s in the repository' % word)
            elif word not in repo.names:
                say(number, 'no file named %s anywhere in the repository' % word)
        for target in make_targets(code):
            if target not in repo.targets:
                say(number, 'make %s: no such target in the Makefile' % target)

    for number, name in sorted(set(variable_names(page))):
        if name not in repo.environment and name not in repo.cmake:
            say(number, 'the variable %s is read nowhere in the code' % name)
    return problems


def check_changelog(repo, relative):
    problems = []
    top = open(os.path.join(repo.root, 'CMakeLists.txt'), encoding='utf-8').read()
    version = re.search(r'project\(\s*\w+\s+VERSION\s+([0-9.]+)', top)
    date = re.search(r'set\(\s*VANTREL_RELEASE_DATE\s+([0-9-]+)\s*\)', top)
    lines = open(os.path.join(repo.root, relative), encoding='utf-8').read().split('\n')
    releases = [(n, m.group(1), m.group(2)) for n, line in enumerate(lines, 1)
                for m in [re.match(r'##\s+\[([0-9][^\]]*)\]\s+-\s+(\d{4}-\d\d-\d\d)', line)] if m]
    if not any(re.match(r'##\s+\[Unreleased\]', line) for line in lines):
        problems.append('%s:1: no [Unreleased] section' % relative)
    if not releases:
        problems.append('%s:1: no release (## [VERSION] - YYYY-MM-DD)' % relative)
        return problems
    number, newest, when = releases[0]
    if version and newest != version.group(1):
        problems.append('%s:%d: the newest release is %s, the top CMakeLists.txt says %s'
                        % (relative, number, newest, version.group(1)))
    if date and when != date.group(1):
        problems.append('%s:%d: %s is dated %s, VANTREL_RELEASE_DATE is %s'
                        % (relative, number, newest, when, date.group(1)))
    for template, wanted in (('packaging/vantrel.metainfo.xml.in',
                              r'<release version="@PROJECT_VERSION@" date="@VANTREL_RELEASE_DATE@"'),
                             ('packaging/changelog.Debian.in',
                              r'^vantrel \(@VANTREL_DEBIAN_VERSION@\)')):
        path = os.path.join(repo.root, template)
        if os.path.exists(path) and not re.search(wanted, open(path, encoding='utf-8').read(), re.M):
            problems.append('%s:1: its newest release takes its version and date elsewhere than '
                            'the top CMakeLists.txt' % template)
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    parser.add_argument('--root', default=os.path.join(os.path.dirname(__file__), '..', '..'))
    parser.add_argument('--changelog')
    parser.add_argument('pages', nargs='*')
    args = parser.parse_args()
    root = os.path.abspath(args.root)
    repo = Repository(root)
    pages = args.pages
    changelog = args.changelog
    if not pages and not changelog:
        pages = ['README.md', 'CHANGELOG.md', 'bench/README.md']
        pages += sorted('docs/' + n for n in os.listdir(os.path.join(root, 'docs'))
                        if n.endswith('.md'))
        changelog = changelog or 'CHANGELOG.md'
    problems = []
    parsed = {}
    for relative in pages:
        if not os.path.isfile(os.path.join(root, relative)):
            problems.append('%s:0: no such page' % relative)
            continue
        problems += check_page(repo, relative, parsed)
    if changelog:
        problems += check_changelog(repo, changelog)
    for problem in problems:
        print(problem)
    if not problems:
        print('docs_check: %d page%s%s: every file, folder, target, variable and link named '
              'is there' % (len(pages), '' if len(pages) == 1 else 's',
                            ' and the changelog' if changelog else ''))
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main())
