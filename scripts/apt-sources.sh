# Sourced by the scripts that fetch from Debian outside apt's own state: this machine's apt
# sources for its own release, and a private apt configuration made from them.
#   apt_release_sources       this release's deb entries (its suite, updates and security), one
#                             per line: "deb [signed-by=KEY] URI SUITE COMPONENT...", from the
#                             one-line (.list) and deb822 (.sources) files alike; other
#                             repositories that a machine lists are left out
#   apt_private DIR TYPE      an apt configuration in DIR whose entries are those, as TYPE (deb
#                             or deb-src), with lists and a cache of its own: exports APT_CONFIG
#                             and reads the lists when they are missing or the entries changed.
#                             apt's own lists and configuration stay untouched, and no root is
#                             needed. Fails, saying so, when this release has no entry.

apt_release_sources() {
  local file codename
  codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
  {
    for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
      [ -f "$file" ] || continue
      sed -n -E 's/^[[:space:]]*deb[[:space:]]+/deb /p' "$file"
    done
    for file in /etc/apt/sources.list.d/*.sources; do
      [ -f "$file" ] || continue
      # deb822: a stanza per paragraph, each of several URIs with each of several suites
      awk '
        function flush(  u, s, nu, ns, us, ss) {
          if (types ~ /(^| )deb( |$)/ && enabled != "no") {
            nu = split(uris, us, " "); ns = split(suites, ss, " ")
            for (u = 1; u <= nu; u++) for (s = 1; s <= ns; s++)
              printf "deb%s %s %s %s\n", (key != "" ? " [signed-by=" key "]" : ""), us[u], ss[s], comps
          }
          types = uris = suites = comps = key = enabled = ""
        }
        /^[[:space:]]*#/ { next }
        /^[[:space:]]*$/ { flush(); next }
        { field = tolower($1); sub(/:$/, "", field); $1 = ""; sub(/^ +/, "") }
        field == "types" { types = $0 } field == "uris" { uris = $0 }
        field == "suites" { suites = $0 } field == "components" { comps = $0 }
        field == "signed-by" { key = $0 } field == "enabled" { enabled = tolower($0) }
        END { flush() }' "$file"
    done
  } | awk -v release="$codename" '{
      i = 2; if ($2 ~ /^\[/) i = 3
      if ($(i + 1) ~ "^" release "([-/].*)?$") print }' | sort -u
}

apt_private() {
  local dir=$1 type=$2
  mkdir -p "$dir/lists/partial" "$dir/cache/archives/partial"
  apt_release_sources | sed "s/^deb /$type /" >"$dir/sources.list.new"
  if ! [ -s "$dir/sources.list.new" ]; then
    echo "no apt source for release '$(. /etc/os-release && echo "${VERSION_CODENAME:-}")' found in /etc/apt" >&2
    rm -f "$dir/sources.list.new"
    return 1
  fi
  cat >"$dir/apt.conf" <<EOF
Dir::Etc::SourceList "$dir/sources.list";
Dir::Etc::SourceParts "/nonexistent";
Dir::State::Lists "$dir/lists";
Dir::Cache "$dir/cache";
APT::Sandbox::User "root";
EOF
  export APT_CONFIG=$dir/apt.conf
  if ! cmp -s "$dir/sources.list.new" "$dir/sources.list" ||
    [ -z "$(ls "$dir/lists/" | grep -v -e '^partial$' -e '^lock$')" ]; then
    mv "$dir/sources.list.new" "$dir/sources.list"
    apt-get update -qq || return 1
  else
    rm -f "$dir/sources.list.new"
  fi
}
