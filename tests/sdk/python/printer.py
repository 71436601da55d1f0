"""Makes one failing AWS call with boto3 and lets the error out one way.

Usage: printer.py CALL MODE ENDPOINT, MODE one of uncaught, print, logging.
"""
import logging
import sys

import boto3
import botocore.config

call, mode, endpoint = sys.argv[1:4]
config = botocore.config.Config(retries={"total_max_attempts": 1}, s3={"addressing_style": "path"})


def client(service):
    return boto3.client(service, endpoint_url=endpoint, region_name="us-east-1", config=config)


CALLS = {
    "s3-get": lambda: client("s3").get_object(Bucket="example-reports", Key="2026/q3.csv"),
    "s3-get-missing": lambda: client("s3").get_object(Bucket="example-reports", Key="2026/missing.csv"),
    "s3-head": lambda: client("s3").head_object(Bucket="example-reports", Key="2026/q3.csv"),
    "s3-list": lambda: client("s3").list_objects_v2(Bucket="example-missing"),
    "kms-decrypt": lambda: client("kms").decrypt(CiphertextBlob=b"\x01\x02\x03\x04"),
    "sts-assume-role": lambda: client("sts").assume_role(
        RoleArn="arn:aws:iam::123456789012:role/Deploy", RoleSessionName="deploy"),
    "sts-identity": lambda: client("sts").get_caller_identity(),
    "ec2-run": lambda: client("ec2").run_instances(ImageId="ami-0abcdef1234567890", MinCount=1, MaxCount=1),
    "ddb-get": lambda: client("dynamodb").get_item(TableName="Orders", Key={"id": {"S": "1"}}),
}

if mode == "uncaught":
    CALLS[call]()
elif mode == "print":
    try:
        CALLS[call]()
    except Exception as e:  # noqa: BLE001 - the way people print it
        print(e)
        sys.exit(1)
else:
    logging.basicConfig()
    try:
        CALLS[call]()
    except Exception:  # noqa: BLE001
        logging.exception("the request failed")
        sys.exit(1)
