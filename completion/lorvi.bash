# bash completion for lorvi: the classic and the extended command line.
#
# Uses bash-completion's helpers (_init_completion, _filedir) when they are
# loaded, and works on bash's own COMP_WORDS and COMP_LINE when they are not.
# Either way "--opt=value" is one word here, also when "=" is one of
# COMP_WORDBREAKS (as it is by default): the value is completed on its own.

# Without bash-completion: words, cword, cur and prev as _init_completion -s
# gives them. bash splits "--width=3" into "--width" "=" "3"; the pieces that
# no whitespace separates around an "=" are joined again.
_lorvi_words() {
  local i n=-1 w ws rest=$COMP_LINE
  words=()
  cword=0
  for ((i = 0; i < ${#COMP_WORDS[@]}; i++)); do
    w=${COMP_WORDS[i]}
    ws=${rest%%[![:space:]]*}
    rest=${rest#"$ws"}
    if ((n >= 1)) && [[ -z $ws && ($w == = || ${words[n]} == *=) ]]; then
      words[n]+=$w
    else
      words[++n]=$w
    fi
    rest=${rest#"$w"}
    ((i == COMP_CWORD)) && cword=$n
  done
  cur=${words[cword]-}
  prev=
  ((cword > 0)) && prev=${words[cword - 1]}
  if [[ $cur == --?*=* ]]; then
    prev=${cur%%=*}
    cur=${cur#*=}
    split=true
  fi
}

# Adds to COMPREPLY each argument that begins with $cur.
_lorvi_pick() {
  local w
  for w; do
    [[ $w == "$cur"* ]] && COMPREPLY+=("$w")
  done
}

# File names for $cur: with "sources", only directories and C, C++ and Java
# files; with "all", every name.
_lorvi_files() {
  local exts='c|h|cc|cpp|cxx|hh|hpp|hxx|java'
  if declare -F _filedir >/dev/null 2>&1; then
    if [[ $1 == sources ]]; then _filedir "$exts"; else _filedir; fi
    return
  fi
  local f word=$cur
  [[ $word == [\'\"]* ]] && word=${word:1}
  compopt -o filenames 2>/dev/null
  if [[ $1 == all ]]; then
    while IFS= read -r f; do COMPREPLY+=("$f"); done < <(compgen -f -- "$word")
    return
  fi
  while IFS= read -r f; do COMPREPLY+=("$f"); done < <(compgen -d -- "$word")
  while IFS= read -r f; do
    case $f in
      *.c | *.h | *.cc | *.cpp | *.cxx | *.hh | *.hpp | *.hxx | *.java) COMPREPLY+=("$f") ;;
    esac
  done < <(compgen -f -- "$word")
}

# The value of the option $1 (given as --opt=value).
_lorvi_value() {
  local n refs r
  case $1 in
    --width) _lorvi_pick 1 2 3 4 5 6 7 8 ;;
    --tab-width) _lorvi_pick 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 ;;
    --jobs)
      n=$(nproc 2>/dev/null) || n=$(getconf _NPROCESSORS_ONLN 2>/dev/null) || n=
      [[ -n $n ]] && _lorvi_pick "$n"
      ;;
    --assume-filename | --exclude) _lorvi_files all ;;
    --since)
      if command -v git >/dev/null 2>&1 &&
        refs=$(git for-each-ref --format='%(refname:short)' 2>/dev/null); then
        _lorvi_pick HEAD
        while IFS= read -r r; do
          [[ -n $r ]] && _lorvi_pick "$r"
        done <<<"$refs"
      fi
      ;;
  esac
  # If "=" does not break words, what is replaced is the whole --opt=value.
  if [[ $COMP_WORDBREAKS != *=* ]]; then
    local i
    for i in "${!COMPREPLY[@]}"; do COMPREPLY[i]=$1=${COMPREPLY[i]}; done
  fi
}

_lorvi() {
  local cur prev words cword split=false
  COMPREPLY=()
  if declare -F _init_completion >/dev/null 2>&1; then
    _init_completion -s || return
  else
    _lorvi_words
  fi

  local first=${words[1]-}
  if [[ $first == --* || $first == -[hV] ]] || { ((cword == 1)) && [[ $cur == -* ]]; }; then
    # The extended form: options (up to a "--" word), then paths.
    local i
    for ((i = 1; i < cword; i++)); do
      if [[ ${words[i]} == -- ]]; then
        _lorvi_files sources
        return
      fi
    done
    if $split; then
      _lorvi_value "$prev"
      return
    fi
    if [[ $cur == -* ]]; then
      _lorvi_pick --help --version -h -V --check -z --diff --stdout --width= --tabs \
        --tab-width= --backup --jobs= --quiet --assume-filename= --lines= --since= \
        --exclude= --no-ignore --ext= --lsp --
      if ((${#COMPREPLY[@]} == 1)) && [[ ${COMPREPLY[0]} == *= ]]; then
        compopt -o nospace 2>/dev/null
      fi
      return
    fi
    _lorvi_files sources
    return
  fi

  # The classic form: a file, then a width and the tab option, or the tab option.
  case $cword in
    1) _lorvi_files sources ;;
    2) _lorvi_pick 1 2 3 4 5 6 7 8 t ;;
    3) [[ ${words[2]} == [1-8] ]] && _lorvi_pick t ;;
  esac
}

complete -F _lorvi lorvi
