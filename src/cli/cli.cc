#include "cli/cli.h"

#include "util/exit_status.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <charconv>
#include <memory>

namespace cli {

namespace {

constexpr const char* kDescription = "Explain AWS authorization failures and safely simulate IAM permissions";
constexpr const char* kVersionText = "deniscope " DENISCOPE_VERSION;

// Whole seconds: decimal digits with at most one leading "+". The parser's
// own unsigned conversion would take "-1" and wrap it.
std::optional<std::uint64_t> parse_seconds(std::string_view text)
{
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
  }
  if (text.empty()) {
    return std::nullopt;
  }
  for (char c : text) {
    if (c < '0' || c > '9') {
      return std::nullopt;
    }
  }
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return value;
}

class TimeoutOption
{
public:
  TimeoutOption(CLI::App& app, std::uint64_t default_seconds, const std::string& help,
                const std::string& default_text = {})
      : m_default(default_seconds)
  {
    app.add_option("--diagnostic-timeout", m_text, help + ", in seconds")
      ->option_text("DIAGNOSTIC_TIMEOUT [default: " +
                    (default_text.empty() ? std::to_string(default_seconds) : default_text) + "]")
      ->check(CLI::Validator(
        [](std::string& value) -> std::string {
          return parse_seconds(value) ? std::string() : "Value " + value + " is not a whole number of seconds";
        },
        "SECONDS"));
  }

  std::uint64_t value() const { return m_text.empty() ? m_default : parse_seconds(m_text).value_or(m_default); }
  // The value given, or `otherwise` when the option was not given.
  std::uint64_t value_or(std::uint64_t otherwise) const { return m_text.empty() ? otherwise : value(); }

private:
  std::uint64_t m_default;
  std::string m_text;
};

// How many simulation calls run at once: a whole number from 1 to max_jobs,
// checked as text for the same reason as the seconds above.
class JobsOption
{
public:
  explicit JobsOption(CLI::App& app)
  {
    app.add_option("--jobs", m_text,
                   "Number of simulation calls made at the same time; 1 makes them one after another")
      ->option_text("N [default: " + std::to_string(permissions::default_jobs) + "]")
      ->check(CLI::Validator(
        [](std::string& value) -> std::string {
          return parse(value) ? std::string()
                              : "Value " + value + " is not a whole number from 1 to " +
                                  std::to_string(permissions::max_jobs);
        },
        "JOBS"));
  }

  unsigned value() const { return m_text.empty() ? permissions::default_jobs : parse(m_text).value_or(1); }

private:
  static std::optional<unsigned> parse(const std::string& text)
  {
    const std::optional<std::uint64_t> value = parse_seconds(text);
    if (!value || *value < 1 || *value > permissions::max_jobs) {
      return std::nullopt;
    }
    return static_cast<unsigned>(*value);
  }

  std::string m_text;
};

// Usage lines that show where `--` goes.
class Formatter : public CLI::Formatter
{
public:
  std::string make_usage(const CLI::App* app, std::string name) const override
  {
    if (app->get_name() == "run") {
      return "Usage: deniscope run [OPTIONS] -- <COMMAND>...\n";
    }
    return CLI::Formatter::make_usage(app, std::move(name));
  }
};

void add_color(CLI::App& app, Color& target)
{
  app
    .add_option_function<std::string>(
      "--color",
      [&target](const std::string& value) {
        target = value == "always" ? Color::always : value == "never" ? Color::never : Color::automatic;
      },
      "Colour the headline and the decisions: auto (on a terminal, unless NO_COLOR is set), always, never")
    ->option_text("WHEN [default: auto]")
    ->check(CLI::IsMember({"auto", "always", "never"}));
}

// --json, --markdown and --policy-only choose one layout each.
void add_layouts(CLI::App& app, bool& json, bool& markdown, bool* policy_only, const std::string& json_help)
{
  CLI::Option* json_flag = app.add_flag("--json", json, json_help);
  CLI::Option* markdown_flag =
    app.add_flag("--markdown", markdown, "Write the report in Markdown, ready to paste into a ticket");
  markdown_flag->excludes(json_flag);
  if (policy_only != nullptr) {
    CLI::Option* policy_flag = app.add_flag(
      "--policy-only", *policy_only,
      "Write only the candidate policy document (JSON) on stdout; exit status 1 when there is none");
    policy_flag->excludes(json_flag)->excludes(markdown_flag);
  }
}

void add_optional_text(CLI::App& app, const std::string& name, std::optional<std::string>& target,
                       const std::string& value_name, const std::string& help)
{
  app.add_option_function<std::string>(name, [&target](const std::string& value) { target = value; }, help)
    ->option_text(value_name);
}

struct Definition
{
  CLI::App app{kDescription, "deniscope"};
  CLI::App* run = nullptr;
  CLI::App* explain = nullptr;
  CLI::App* doctor = nullptr;
  CLI::App* can = nullptr;
  CLI::App* permissions = nullptr;
  CLI::App* help = nullptr;

  Run run_values;
  std::vector<std::string> run_words_before_separator;
  Explain explain_values;
  Doctor doctor_values;
  Can can_values;
  Permissions permissions_values;
  std::vector<std::string> help_topics;
  std::vector<std::unique_ptr<TimeoutOption>> timeouts;
  TimeoutOption* run_timeout = nullptr;
  TimeoutOption* explain_timeout = nullptr;
  TimeoutOption* doctor_timeout = nullptr;
  TimeoutOption* can_timeout = nullptr;
  TimeoutOption* permissions_timeout = nullptr;
  std::vector<std::unique_ptr<JobsOption>> jobs_options;
  JobsOption* can_jobs = nullptr;
  JobsOption* permissions_jobs = nullptr;

  Definition()
  {
    app.formatter(std::make_shared<Formatter>());
    app.set_version_flag("-V,--version", kVersionText);
    app.require_subcommand(1);
    define_run();
    define_explain();
    define_doctor();
    define_can();
    define_permissions();
    help = app.add_subcommand("help", "Print this message or the help of the given subcommand");
    help->add_option("SUBCOMMAND", help_topics, "The subcommand whose help to print");
    once_each();
  }

  void define_run()
  {
    run = app.add_subcommand("run", "Execute a command and explain AWS failures");
    add_layouts(*run, run_values.json, run_values.markdown, &run_values.policy_only,
                "Emit one JSON diagnostic object for a failed command on stdout, where the failed command's own "
                "stdout is then not shown");
    add_color(*run, run_values.color);
    run->add_flag("--verbose", run_values.verbose,
                  "Include identity session, evidence, credential source, and diagnostic notes");
    run->add_flag("--redact", run_values.redact,
                  "Mask account, principal, session, resource, policy, and request identifiers");
    run->add_flag("--no-policy-validation", run_values.no_policy_validation,
                  "Skip the public AWS resource-scope check for generated policies");
    run->add_flag("--no-follow-up", run_values.no_follow_up,
                  "Make no follow-up AWS call for a denial: explain it from its error text alone");
    run->add_flag("--no-monitor", run_values.no_monitor,
                  "Do not listen for the command's client-side monitoring record of its AWS calls");
    run_timeout = timeout(*run, run_values.diagnostic_timeout, "Maximum duration of each follow-up AWS diagnostic call");
    run->add_option("COMMAND", run_words_before_separator, "The command to execute. Place `--` before it")
      ->option_text("<COMMAND>... [required]");
  }

  void define_explain()
  {
    explain = app.add_subcommand("explain", "Explain a saved AWS CLI error from a file or stdin without rerunning it");
    explain->add_option("FILE", explain_values.input, "Error file to analyze, or - for stdin")
      ->option_text("[default: -]");
    add_layouts(*explain, explain_values.json, explain_values.markdown, &explain_values.policy_only,
                "Emit one JSON diagnostic object");
    add_color(*explain, explain_values.color);
    explain->add_flag("--verbose", explain_values.verbose, "Include evidence and diagnostic detail");
    explain->add_flag("--redact", explain_values.redact,
                      "Mask account, principal, session, resource, policy, and request identifiers");
    explain->add_flag("--validate-policy", explain_values.validate_policy,
                      "Validate a generated policy against AWS's public authorization reference");
    explain->add_flag("--follow-up", explain_values.follow_up,
                      "Ask AWS about the denial through the AWS CLI with your own credentials, for the principal "
                      "the error names: authorization details, decoding, policy simulation");
    add_optional_text(*explain, "--profile", explain_values.profile, "PROFILE",
                      "AWS CLI profile of the follow-up calls");
    add_optional_text(*explain, "--region", explain_values.region, "REGION",
                      "AWS region of the follow-up calls; defaults to the one the error names, then the AWS CLI's");
    explain_timeout = timeout(*explain, explain_values.diagnostic_timeout,
                              "Maximum duration of each follow-up AWS call and of the optional public "
                              "policy-validation request",
                              std::to_string(explain_values.diagnostic_timeout) + ", " +
                                std::to_string(explain_follow_up_timeout) + " with --follow-up");
  }

  void define_doctor()
  {
    doctor = app.add_subcommand("doctor", "Check credentials and show which deniscope diagnostics are available");
    DoctorOptions& d = doctor_values.options;
    doctor->add_flag("--json", d.json, "Emit one JSON report on stdout");
    doctor->add_flag("--redact", d.redact, "Mask account, principal, and session identifiers");
    doctor->add_option("--aws-cli", d.aws_cli, "AWS CLI executable or absolute path")
      ->option_text("AWS_CLI [default: " + d.aws_cli + "]");
    add_optional_text(*doctor, "--profile", d.profile, "PROFILE", "AWS CLI profile used for capability checks");
    add_optional_text(*doctor, "--region", d.region, "REGION", "AWS region passed to capability checks");
    doctor_timeout = timeout(*doctor, d.diagnostic_timeout, "Maximum duration of each AWS capability check");
  }

  void define_can()
  {
    can = app.add_subcommand("can", "Safely simulate whether an IAM action is allowed for one or more resources");
    can->add_option("ACTION", can_values.actions,
                    "IAM action to evaluate, for example s3:GetObject; several may be given")
      ->required();
    can->add_option("--resource", can_values.resources,
                    "Resource ARN to evaluate. Repeat for multiple resources; defaults to *")
      ->option_text("ARN ...");
    add_optional_text(*can, "--with-policy", can_values.with_policy, "FILE",
                      "Simulate as if the policy document in FILE were added to the principal's identity policies");
    can_timeout = simulation_options(*can, can_values.output, can_values.simulation);
    can_jobs = jobs(*can);
  }

  void define_permissions()
  {
    permissions = app.add_subcommand("permissions", "Show a simulated permission matrix for an AWS service and resource");
    permissions->add_option("SERVICE", permissions_values.service,
                            "IAM service prefix, for example s3, ec2, or secretsmanager")
      ->required();
    permissions->add_option("--action", permissions_values.actions,
                            "Limit the matrix to an action. Repeat to select multiple actions")
      ->option_text("ACTION ...");
    permissions->add_option("--resource", permissions_values.resources,
                            "Resource ARN to evaluate. Repeat for multiple resources; defaults to *")
      ->option_text("ARN ...");
    permissions->add_flag("--all-actions", permissions_values.all_actions,
                          "With --resource and without --action, also simulate the actions whose resource types "
                          "cannot match a resource");
    permissions_timeout = simulation_options(*permissions, permissions_values.output, permissions_values.simulation);
    permissions_jobs = jobs(*permissions);
  }

  // Repeatable options keep every occurrence; every other value option may
  // be given once.
  void once_each()
  {
    for (CLI::App* sub : {run, explain, doctor, can, permissions}) {
      for (CLI::Option* option : sub->get_options()) {
        // Flags take no value and may be repeated.
        if (option->get_expected_max() == 1) {
          option->multi_option_policy(CLI::MultiOptionPolicy::Throw);
        }
      }
    }
  }

  TimeoutOption* timeout(CLI::App& sub, std::uint64_t seconds, const std::string& help_text,
                         const std::string& default_text = {})
  {
    timeouts.push_back(std::make_unique<TimeoutOption>(sub, seconds, help_text, default_text));
    return timeouts.back().get();
  }

  JobsOption* jobs(CLI::App& sub)
  {
    jobs_options.push_back(std::make_unique<JobsOption>(sub));
    return jobs_options.back().get();
  }

  TimeoutOption* simulation_options(CLI::App& sub, PermissionOutput& output, permissions::SimulationOptions& o)
  {
    add_layouts(sub, output.json, output.markdown, nullptr, "Emit one JSON report on stdout");
    add_color(sub, output.color);
    add_optional_text(sub, "--aws-cli", o.aws_cli.executable, "AWS_CLI [default: " + *o.aws_cli.executable + "]",
                      "AWS CLI executable or absolute path");
    add_optional_text(sub, "--profile", o.aws_cli.profile, "PROFILE",
                      "AWS CLI profile used for identity discovery and simulation");
    add_optional_text(sub, "--region", o.aws_cli.region, "REGION", "AWS region passed to diagnostic AWS CLI calls");
    add_optional_text(sub, "--principal", o.principal, "ARN",
                      "IAM user or role ARN to simulate instead of the current principal");
    return timeout(sub, o.diagnostic_timeout, "Maximum duration of each AWS or service-reference call");
  }

  CLI::App* selected() const
  {
    for (CLI::App* sub : {run, explain, doctor, can, permissions, help}) {
      if (sub->parsed()) {
        return sub;
      }
    }
    return nullptr;
  }
};

std::string usage_error(const Definition& definition, const std::string& what)
{
  const CLI::App* sub = definition.selected();
  const CLI::App& app = sub != nullptr ? *sub : definition.app;
  const std::string name = sub != nullptr ? "deniscope " + sub->get_name() : "deniscope";
  const std::string usage = Formatter().make_usage(&app, name);
  const std::string help = sub != nullptr ? "deniscope " + sub->get_name() + " --help" : "deniscope --help";
  return "error: " + what + "\n\n" + usage + "\nFor more information, try '" + help + "'.\n";
}

// The parser's own help() descends into the selected subcommand; ask the
// formatter directly for the screen wanted.
std::string help_text(const Definition& definition, const CLI::App* sub)
{
  if (sub == nullptr) {
    return definition.app.get_formatter()->make_help(&definition.app, "deniscope", CLI::AppFormatMode::Normal);
  }
  return sub->get_formatter()->make_help(sub, "deniscope " + sub->get_name(), CLI::AppFormatMode::Normal);
}

bool is_help_or_version(const std::string& arg)
{
  return arg == "-h" || arg == "--help" || arg == "-V" || arg == "--version";
}

bool is_subcommand(const std::string& arg)
{
  return arg == "run" || arg == "explain" || arg == "doctor" || arg == "can" || arg == "permissions" ||
         arg == "help";
}

ParseOutcome usage(const Definition& definition, const std::string& what)
{
  ParseOutcome outcome;
  outcome.exit_status = util::exit_status::command_error;
  outcome.err = usage_error(definition, what);
  return outcome;
}

ParseOutcome chosen(CliCommand command)
{
  ParseOutcome outcome;
  outcome.cli = Cli{std::move(command)};
  return outcome;
}

ParseOutcome printed(std::string out)
{
  ParseOutcome outcome;
  outcome.out = std::move(out);
  return outcome;
}

// The arguments with `run`'s command taken out. `run` takes its command only
// after "--"; words after it are never options of ours, and the parser would
// also take words before it.
struct SplitArguments
{
  std::vector<std::string> ours;
  std::optional<std::vector<std::string>> command;
};

SplitArguments split_off_command(const std::vector<std::string>& args)
{
  SplitArguments split{args, std::nullopt};
  const auto first = std::find_if_not(args.begin(), args.end(), is_help_or_version);
  if (first == args.end() || *first != "run") {
    return split;
  }
  const auto separator = std::find(first + 1, args.end(), "--");
  if (separator != args.end()) {
    split.command.emplace(separator + 1, args.end());
    split.ours.assign(args.begin(), separator);
  }
  return split;
}

// Runs the parser; an outcome when it ends the program (help, version or a
// usage error).
std::optional<ParseOutcome> parse_options(Definition& definition, const std::vector<std::string>& args)
{
  try {
    // CLI11 takes the arguments in reverse order.
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    definition.app.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    return printed(help_text(definition, definition.selected()));
  } catch (const CLI::CallForVersion&) {
    return printed(std::string(kVersionText) + "\n");
  } catch (const CLI::ArgumentMismatch& error) {
    std::string what = error.what();
    // A single-value option given twice.
    if (what.find("At Most 1 required") != std::string::npos) {
      what = what.substr(0, what.find(':')) + ": cannot be used multiple times";
    }
    return usage(definition, what);
  } catch (const CLI::ParseError& error) {
    return usage(definition, error.what());
  }
  return std::nullopt;
}

// `deniscope help [SUBCOMMAND]`.
ParseOutcome help_command(const Definition& definition)
{
  if (definition.help_topics.empty()) {
    return printed(help_text(definition, nullptr));
  }
  try {
    return printed(help_text(definition, definition.app.get_subcommand(definition.help_topics.front())));
  } catch (const CLI::OptionNotFound&) {
    return usage(definition, "unrecognized subcommand '" + definition.help_topics.front() + "'");
  }
}

ParseOutcome run_command(const Definition& definition, std::optional<std::vector<std::string>> command)
{
  if (!definition.run_words_before_separator.empty()) {
    return usage(definition, "the command to execute must follow '--': unexpected argument '" +
                               definition.run_words_before_separator.front() + "'");
  }
  if (!command || command->empty()) {
    return usage(definition, "a command to execute is required after '--'");
  }
  Run run = definition.run_values;
  run.diagnostic_timeout = definition.run_timeout->value();
  run.command = std::move(*command);
  return chosen(std::move(run));
}

// The record of the subcommand parsed, with the values the parser holds as
// text put in.
CliCommand parsed_command(const Definition& definition)
{
  if (definition.explain->parsed()) {
    Explain explain = definition.explain_values;
    explain.diagnostic_timeout =
      definition.explain_timeout->value_or(explain.follow_up ? explain_follow_up_timeout : explain.diagnostic_timeout);
    return explain;
  }
  if (definition.doctor->parsed()) {
    Doctor doctor = definition.doctor_values;
    doctor.options.diagnostic_timeout = definition.doctor_timeout->value();
    return doctor;
  }
  if (definition.can->parsed()) {
    Can can = definition.can_values;
    can.simulation.diagnostic_timeout = definition.can_timeout->value();
    can.simulation.jobs = definition.can_jobs->value();
    return can;
  }
  Permissions permissions = definition.permissions_values;
  permissions.simulation.diagnostic_timeout = definition.permissions_timeout->value();
  permissions.simulation.jobs = definition.permissions_jobs->value();
  return permissions;
}

} // namespace

ParseOutcome parse_command_line(const std::vector<std::string>& args)
{
  Definition definition;
  if (args.empty()) {
    // No command at all: the help, as a usage error.
    ParseOutcome outcome;
    outcome.exit_status = util::exit_status::command_error;
    outcome.err = help_text(definition, nullptr);
    return outcome;
  }
  const auto first = std::find_if_not(args.begin(), args.end(), is_help_or_version);
  if (first != args.end() && !first->starts_with("-") && !is_subcommand(*first)) {
    return usage(definition, "unrecognized subcommand '" + *first + "'");
  }

  SplitArguments split = split_off_command(args);
  if (std::optional<ParseOutcome> ended = parse_options(definition, split.ours)) {
    return std::move(*ended);
  }
  if (definition.help->parsed()) {
    return help_command(definition);
  }
  if (definition.run->parsed()) {
    return run_command(definition, std::move(split.command));
  }
  return chosen(parsed_command(definition));
}

} // namespace cli
