// Makes one failing AWS call with the JavaScript SDK v2 and lets the error
// out one way. Usage: printer-v2.js CALL MODE ENDPOINT, MODE one of uncaught,
// console, message.
const AWS = require('aws-sdk');

const [call, mode, endpoint] = process.argv.slice(2);
const options = { endpoint, region: 'us-east-1', maxRetries: 0, s3ForcePathStyle: true };

const calls = {
  's3-get': () => new AWS.S3(options).getObject({ Bucket: 'example-reports', Key: '2026/q3.csv' }),
  's3-get-missing': () => new AWS.S3(options).getObject({ Bucket: 'example-reports', Key: '2026/missing.csv' }),
  's3-head': () => new AWS.S3(options).headObject({ Bucket: 'example-reports', Key: '2026/q3.csv' }),
  's3-list': () => new AWS.S3(options).listObjectsV2({ Bucket: 'example-missing' }),
  'kms-decrypt': () => new AWS.KMS(options).decrypt({ CiphertextBlob: Buffer.from([1, 2, 3, 4]) }),
  'sts-assume-role': () =>
    new AWS.STS(options).assumeRole({ RoleArn: 'arn:aws:iam::123456789012:role/Deploy', RoleSessionName: 'deploy' }),
  'sts-identity': () => new AWS.STS(options).getCallerIdentity({}),
  'ec2-run': () => new AWS.EC2(options).runInstances({ ImageId: 'ami-0abcdef1234567890', MinCount: 1, MaxCount: 1 }),
  'ddb-get': () => new AWS.DynamoDB(options).getItem({ TableName: 'Orders', Key: { id: { S: '1' } } }),
};

async function main() {
  if (mode === 'uncaught') {
    await calls[call]().promise();
    return;
  }
  try {
    await calls[call]().promise();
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
