# bash completion for lorvi: both command lines.
_lorvi() {
  local cur prev
  cur=${COMP_WORDS[COMP_CWORD]}
  prev=${COMP_WORDS[COMP_CWORD-1]}
  local sources='@(c|h|cc|cpp|cxx|hh|hpp|hxx|java)'
  if [[ ${COMP_WORDS[1]} == --* || ( $COMP_CWORD -eq 1 && $cur == --* ) ]]; then
    # The extended form.
    case $cur in
      --width=*) COMPREPLY=($(compgen -P --width= -W '1 2 3 4 5 6 7 8' -- "${cur#--width=}")); return ;;
      --jobs=*) COMPREPLY=($(compgen -P --jobs= -W "$(nproc 2>/dev/null || echo 4)" -- "${cur#--jobs=}")); return ;;
      -*)
        COMPREPLY=($(compgen -W '--help --version --check -z --diff --stdout --width= --tabs
          --backup --jobs= --quiet --assume-filename= --' -- "$cur"))
        [[ ${COMPREPLY[0]} == *= ]] && compopt -o nospace
        return ;;
    esac
    compopt -o filenames
    COMPREPLY=($(compgen -d -- "$cur") $(compgen -f -X "!*.$sources" -- "$cur"))
    return
  fi
  # The classic form: a file, then a width and the tab option.
  case $COMP_CWORD in
    1) compopt -o filenames; COMPREPLY=($(compgen -d -- "$cur") $(compgen -f -X "!*.$sources" -- "$cur")) ;;
    2|3) COMPREPLY=($(compgen -W '1 2 3 4 5 6 7 8 t' -- "$cur")) ;;
  esac
}
shopt -s extglob 2>/dev/null
complete -F _lorvi lorvi
