# bash completion for deniscope. Needs nothing but bash itself; profiles come
# from the AWS CLI (`aws configure list-profiles`, or the --aws-cli given).

_deniscope_options()
{
  case $1 in
    run) echo "--json --markdown --policy-only --color --verbose --redact --no-policy-validation --no-follow-up --no-monitor --diagnostic-timeout --help" ;;
    explain) echo "--json --markdown --policy-only --color --verbose --redact --validate-policy --follow-up --profile --region --diagnostic-timeout --help" ;;
    doctor) echo "--json --redact --aws-cli --profile --region --diagnostic-timeout --help" ;;
    can) echo "--resource --with-policy --jobs --json --markdown --color --aws-cli --profile --region --principal --diagnostic-timeout --help" ;;
    permissions) echo "--action --resource --all-actions --jobs --json --markdown --color --aws-cli --profile --region --principal --diagnostic-timeout --help" ;;
    help) echo "" ;;
    *) echo "--help --version" ;;
  esac
}

_deniscope()
{
  local commands="run explain doctor can permissions help"
  local cur=${COMP_WORDS[COMP_CWORD]}
  local prev=""
  [ "$COMP_CWORD" -gt 0 ] && prev=${COMP_WORDS[COMP_CWORD - 1]}
  COMPREPLY=()

  # --option=value: bash splits the word at "=".
  local option=""
  if [ "$cur" = "=" ]; then
    option=$prev
    cur=""
  elif [ "$prev" = "=" ] && [ "$COMP_CWORD" -gt 1 ]; then
    option=${COMP_WORDS[COMP_CWORD - 2]}
  else
    option=$prev
  fi

  # The command, the --aws-cli in use and the options already given.
  local command="" aws_cli=aws used=" " i word
  for ((i = 1; i < COMP_CWORD; i++)); do
    word=${COMP_WORDS[i]}
    if [ -z "$command" ]; then
      case " $commands " in *" $word "*) command=$word ;; esac
      continue
    fi
    if [ "$command" = run ] && [ "$word" = "--" ]; then
      # Everything after -- is the wrapped command.
      local offset=$((i + 1))
      if [ "$COMP_CWORD" -eq "$offset" ]; then
        mapfile -t COMPREPLY < <(compgen -c -- "$cur" | sort -u)
      elif declare -F _command_offset >/dev/null; then
        _command_offset "$offset"
      else
        compopt -o filenames 2>/dev/null
        mapfile -t COMPREPLY < <(compgen -f -- "$cur")
      fi
      return 0
    fi
    case $word in
      --aws-cli) [ $((i + 1)) -lt "$COMP_CWORD" ] && aws_cli=${COMP_WORDS[i + 1]} ;;
      --aws-cli=*) aws_cli=${word#--aws-cli=} ;;
    esac
    [ "${COMP_WORDS[i + 1]}" = "=" ] && [ "$word" = --aws-cli ] && aws_cli=${COMP_WORDS[i + 2]}
    case $word in --*) used="$used${word%%=*} " ;; esac
  done

  case $option in
    --profile)
      local profiles
      profiles=$("$aws_cli" configure list-profiles 2>/dev/null)
      mapfile -t COMPREPLY < <(compgen -W "$profiles" -- "$cur")
      return 0
      ;;
    --aws-cli)
      mapfile -t COMPREPLY < <(compgen -c -- "$cur" | sort -u)
      return 0
      ;;
    --color)
      mapfile -t COMPREPLY < <(compgen -W "auto always never" -- "$cur")
      return 0
      ;;
    --diagnostic-timeout | --region | --resource | --principal | --action)
      return 0
      ;;
  esac

  if [ -z "$command" ]; then
    if [[ $cur == -* ]]; then
      mapfile -t COMPREPLY < <(compgen -W "$(_deniscope_options "")" -- "$cur")
    else
      mapfile -t COMPREPLY < <(compgen -W "$commands" -- "$cur")
    fi
    return 0
  fi

  if [ "$command" = help ]; then
    mapfile -t COMPREPLY < <(compgen -W "run explain doctor can permissions" -- "$cur")
    return 0
  fi

  if [[ $cur == -* ]]; then
    # An option that takes one value may be given once; --action and
    # --resource repeat.
    local offered="" candidate
    for candidate in $(_deniscope_options "$command"); do
      case $candidate in
        --action | --resource) ;;
        *) case $used in *" $candidate "*) continue ;; esac ;;
      esac
      offered="$offered $candidate"
    done
    [ "$command" = run ] && offered="$offered --"
    mapfile -t COMPREPLY < <(compgen -W "$offered" -- "$cur")
    return 0
  fi

  if [ "$command" = explain ]; then
    compopt -o filenames 2>/dev/null
    mapfile -t COMPREPLY < <(compgen -f -- "$cur")
  fi
  return 0
}

complete -F _deniscope deniscope
