#pragma once

// The documents of AWS's Service Authorization Reference: the index of
// services and one service's actions, resource types and ARN formats. Members
// are named as AWS names them; everything else in the documents is ignored.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace permissions {

struct ServiceIndexEntry
{
  std::string service; // IAM service prefix, e.g. s3
  std::string url;     // absolute URL of the service's document

  bool operator==(const ServiceIndexEntry&) const = default;
};

struct ActionResource
{
  std::string Name; // a resource type of the same service

  bool operator==(const ActionResource&) const = default;
};

struct ServiceAction
{
  std::string Name; // without the service prefix, e.g. GetObject
  // Empty: the action has no resource-level permissions.
  std::vector<ActionResource> Resources;

  bool operator==(const ServiceAction&) const = default;
};

struct ServiceResource
{
  std::string Name;                    // e.g. bucket
  std::vector<std::string> ARNFormats; // e.g. arn:${Partition}:s3:::${BucketName}

  bool operator==(const ServiceResource&) const = default;
};

// --- an API operation and the IAM actions it is authorized by.
struct AuthorizedAction
{
  std::string Name;    // e.g. InvokeFunction
  std::string Service; // its service prefix, e.g. lambda

  bool operator==(const AuthorizedAction&) const = default;
};

struct ServiceOperation
{
  std::string Name; // e.g. Invoke
  std::vector<AuthorizedAction> AuthorizedActions;

  bool operator==(const ServiceOperation&) const = default;
};

struct ServiceReference
{
  std::string Name; // the service prefix that the document describes
  std::vector<ServiceAction> Actions;
  std::vector<ServiceResource> Resources;
  // Absent from older documents: then empty.
  std::vector<ServiceOperation> Operations;

  bool operator==(const ServiceReference&) const = default;
};

// Both readers accept one JSON value followed only by white space. A missing
// required member, a member of ours given twice in one object or a value of
// the wrong type makes the whole document unreadable: none.
std::optional<std::vector<ServiceIndexEntry>> read_service_index(std::string_view text);
std::optional<ServiceReference> read_service_reference(std::string_view text);

// The IAM action ("prefix:Name") that authorizes `operation`: of those the
// document lists, the first of its own service, else the first; none when it
// lists the operation without any or not at all.
std::optional<std::string> authorized_action(const ServiceReference& reference, std::string_view operation);

} // namespace permissions
