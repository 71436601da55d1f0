// Makes one failing AWS call with the JavaScript SDK v3 and lets the error
// out one way. Usage: printer-v3.js CALL MODE ENDPOINT, MODE one of uncaught,
// console, message.
const s3 = require('@aws-sdk/client-s3');
const kms = require('@aws-sdk/client-kms');
const sts = require('@aws-sdk/client-sts');
const ec2 = require('@aws-sdk/client-ec2');
const dynamodb = require('@aws-sdk/client-dynamodb');

const [call, mode, endpoint] = process.argv.slice(2);
const options = { endpoint, region: 'us-east-1', maxAttempts: 1, forcePathStyle: true };

const calls = {
  's3-get': () => new s3.S3Client(options).send(new s3.GetObjectCommand({ Bucket: 'example-reports', Key: '2026/q3.csv' })),
  's3-get-missing': () =>
    new s3.S3Client(options).send(new s3.GetObjectCommand({ Bucket: 'example-reports', Key: '2026/missing.csv' })),
  's3-head': () =>
    new s3.S3Client(options).send(new s3.HeadObjectCommand({ Bucket: 'example-reports', Key: '2026/q3.csv' })),
  's3-list': () => new s3.S3Client(options).send(new s3.ListObjectsV2Command({ Bucket: 'example-missing' })),
  'kms-decrypt': () =>
    new kms.KMSClient(options).send(new kms.DecryptCommand({ CiphertextBlob: Uint8Array.from([1, 2, 3, 4]) })),
  'sts-assume-role': () =>
    new sts.STSClient(options).send(
      new sts.AssumeRoleCommand({ RoleArn: 'arn:aws:iam::123456789012:role/Deploy', RoleSessionName: 'deploy' })),
  'sts-identity': () => new sts.STSClient(options).send(new sts.GetCallerIdentityCommand({})),
  'ec2-run': () =>
    new ec2.EC2Client(options).send(
      new ec2.RunInstancesCommand({ ImageId: 'ami-0abcdef1234567890', MinCount: 1, MaxCount: 1 })),
  'ddb-get': () =>
    new dynamodb.DynamoDBClient(options).send(
      new dynamodb.GetItemCommand({ TableName: 'Orders', Key: { id: { S: '1' } } })),
};

async function main() {
  if (mode === 'uncaught') {
    await calls[call]();
    return;
  }
  try {
    await calls[call]();
  } catch (err) {
    if (mode === 'console') {
      console.error(err);
    } else {
      console.log(err.message);
    }
    process.exitCode = 1;
  }
}

main();
