# Makes one failing AWS call with the Ruby SDK and lets the error out one way.
# Usage: printer.rb CALL MODE ENDPOINT, MODE one of uncaught, message, inspect.
require 'aws-sdk-core'
require 'aws-sdk-s3'
require 'aws-sdk-kms'

call, mode, endpoint = ARGV
options = { endpoint: endpoint, region: 'us-east-1', retry_limit: 0 }

calls = {
  's3-get' => -> { Aws::S3::Client.new(**options, force_path_style: true).get_object(bucket: 'example-reports', key: '2026/q3.csv') },
  's3-get-missing' => -> { Aws::S3::Client.new(**options, force_path_style: true).get_object(bucket: 'example-reports', key: '2026/missing.csv') },
  's3-head' => -> { Aws::S3::Client.new(**options, force_path_style: true).head_object(bucket: 'example-reports', key: '2026/q3.csv') },
  's3-list' => -> { Aws::S3::Client.new(**options, force_path_style: true).list_objects_v2(bucket: 'example-missing') },
  'kms-decrypt' => -> { Aws::KMS::Client.new(**options).decrypt(ciphertext_blob: "\x01\x02\x03\x04") },
  'sts-assume-role' => lambda {
    Aws::STS::Client.new(**options).assume_role(role_arn: 'arn:aws:iam::123456789012:role/Deploy', role_session_name: 'deploy')
  },
  'sts-identity' => -> { Aws::STS::Client.new(**options).get_caller_identity },
}

if mode == 'uncaught'
  calls.fetch(call).call
else
  begin
    calls.fetch(call).call
  rescue StandardError => e
    mode == 'message' ? puts(e.message) : p(e)
    exit 1
  end
end
