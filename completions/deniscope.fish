# fish completion for deniscope. Profiles come from the AWS CLI
# (`aws configure list-profiles`, or the --aws-cli given on the line).

function __deniscope_profiles
    set -l tokens (commandline -opc)
    set -l aws_cli aws
    for i in (seq (count $tokens))
        if test "$tokens[$i]" = --aws-cli; and test $i -lt (count $tokens)
            set aws_cli $tokens[(math $i + 1)]
        else if string match -q -- '--aws-cli=*' $tokens[$i]
            set aws_cli (string replace -- '--aws-cli=' '' $tokens[$i])
        end
    end
    $aws_cli configure list-profiles 2>/dev/null
end

# True before the `--` of `run`: options of deniscope, not of the wrapped command.
function __deniscope_before_separator
    not contains -- -- (commandline -opc)
end

# The words after the `--` of `run` are a command line of their own.
function __deniscope_wrapped
    set -l tokens (commandline -opc)
    set -l at (contains -i -- -- $tokens)
    set -l words (string escape -- $tokens[(math $at + 1)..-1]) (commandline -ct)
    complete -C (string join ' ' -- $words)
end

set -l commands run explain doctor can permissions help
complete -c deniscope -f
complete -c deniscope -n "not __fish_seen_subcommand_from $commands" -s h -l help -d 'Print help'
complete -c deniscope -n "not __fish_seen_subcommand_from $commands" -s V -l version -d 'Print version'
complete -c deniscope -n "not __fish_seen_subcommand_from $commands" -a run -d 'Execute a command and explain AWS failures'
complete -c deniscope -n "not __fish_seen_subcommand_from $commands" -a explain -d 'Explain a saved AWS CLI error without rerunning it'
complete -c deniscope -n "not __fish_seen_subcommand_from $commands" -a doctor -d 'Check credentials and which diagnostics are available'
complete -c deniscope -n "not __fish_seen_subcommand_from $commands" -a can -d 'Simulate whether an IAM action is allowed'
complete -c deniscope -n "not __fish_seen_subcommand_from $commands" -a permissions -d 'Simulated permission matrix of a service'
complete -c deniscope -n "not __fish_seen_subcommand_from $commands" -a help -d 'Print the help of a command'
complete -c deniscope -n "__fish_seen_subcommand_from help" -a "run explain doctor can permissions"

# Every command has --help; the single-value options take a value.
for c in run explain doctor can permissions
    complete -c deniscope -n "__fish_seen_subcommand_from $c; and __deniscope_before_separator" -s h -l help -d 'Print help'
end

set -l run "__fish_seen_subcommand_from run; and __deniscope_before_separator"
complete -c deniscope -n $run -l json -d 'Emit one JSON diagnostic object for a failed command (not its own stdout)'
complete -c deniscope -n $run -l markdown -d 'Write the report in Markdown, ready for a ticket'
complete -c deniscope -n $run -l policy-only -d 'Write only the candidate policy document on stdout'
complete -c deniscope -n $run -l color -x -a 'auto always never' -d 'Colour the headline and the decisions'
complete -c deniscope -n $run -l verbose -d 'Include identity session, evidence, credential source, and notes'
complete -c deniscope -n $run -l redact -d 'Mask account, principal, session, resource, policy, request identifiers'
complete -c deniscope -n $run -l no-policy-validation -d 'Skip the public AWS resource-scope check'
complete -c deniscope -n $run -l no-follow-up -d 'Make no follow-up AWS call for a denial'
complete -c deniscope -n $run -l no-monitor -d 'Do not listen for the client-side monitoring record'
complete -c deniscope -n $run -l diagnostic-timeout -x -d 'Maximum duration of each follow-up AWS call, in seconds'
complete -c deniscope -n "__fish_seen_subcommand_from run; and not __deniscope_before_separator" -a '(__deniscope_wrapped)'

set -l explain "__fish_seen_subcommand_from explain"
complete -c deniscope -n $explain -F
complete -c deniscope -n $explain -l json -d 'Emit one JSON diagnostic object'
complete -c deniscope -n $explain -l markdown -d 'Write the report in Markdown, ready for a ticket'
complete -c deniscope -n $explain -l policy-only -d 'Write only the candidate policy document on stdout'
complete -c deniscope -n $explain -l color -x -a 'auto always never' -d 'Colour the headline and the decisions'
complete -c deniscope -n $explain -l verbose -d 'Include evidence and diagnostic detail'
complete -c deniscope -n $explain -l redact -d 'Mask account, principal, session, resource, policy, request identifiers'
complete -c deniscope -n $explain -l validate-policy -d "Validate a generated policy against AWS's public reference"
complete -c deniscope -n $explain -l follow-up -d 'Ask AWS about the denial with your own credentials'
complete -c deniscope -n $explain -l profile -x -a '(__deniscope_profiles)' -d 'AWS CLI profile of the follow-up calls'
complete -c deniscope -n $explain -l region -x -d 'AWS region of the follow-up calls'
complete -c deniscope -n $explain -l diagnostic-timeout -x -d 'Maximum duration of each follow-up call and of the policy validation, in seconds'

set -l doctor "__fish_seen_subcommand_from doctor"
complete -c deniscope -n $doctor -l json -d 'Emit one JSON report on stdout'
complete -c deniscope -n $doctor -l redact -d 'Mask account, principal, and session identifiers'
complete -c deniscope -n $doctor -l aws-cli -x -a '(__fish_complete_command)' -d 'AWS CLI executable or absolute path'
complete -c deniscope -n $doctor -l profile -x -a '(__deniscope_profiles)' -d 'AWS CLI profile used for capability checks'
complete -c deniscope -n $doctor -l region -x -d 'AWS region passed to capability checks'
complete -c deniscope -n $doctor -l diagnostic-timeout -x -d 'Maximum duration of each AWS check, in seconds'

set -l simulation "__fish_seen_subcommand_from can permissions"
complete -c deniscope -n "__fish_seen_subcommand_from can" -l with-policy -r -F -d 'Simulate as if this policy document were added' 
complete -c deniscope -n "__fish_seen_subcommand_from permissions" -l action -x -d 'Limit the matrix to an action (repeatable)'
complete -c deniscope -n "__fish_seen_subcommand_from permissions" -l all-actions -d 'Also actions whose resource types cannot match a resource'
complete -c deniscope -n $simulation -l resource -x -d 'Resource ARN to evaluate (repeatable; defaults to *)'
complete -c deniscope -n $simulation -l json -d 'Emit one JSON report on stdout'
complete -c deniscope -n $simulation -l markdown -d 'Write the report in Markdown, ready for a ticket'
complete -c deniscope -n $simulation -l color -x -a 'auto always never' -d 'Colour the headline and the decisions'
complete -c deniscope -n $simulation -l aws-cli -x -a '(__fish_complete_command)' -d 'AWS CLI executable or absolute path'
complete -c deniscope -n $simulation -l profile -x -a '(__deniscope_profiles)' -d 'AWS CLI profile for identity discovery and simulation'
complete -c deniscope -n $simulation -l region -x -d 'AWS region passed to diagnostic AWS CLI calls'
complete -c deniscope -n $simulation -l principal -x -d 'IAM user or role ARN to simulate instead of the caller'
complete -c deniscope -n $simulation -l jobs -x -d 'Number of simulation calls made at the same time (1 to 16)'
complete -c deniscope -n $simulation -l diagnostic-timeout -x -d 'Maximum duration of each AWS or reference call, in seconds'
