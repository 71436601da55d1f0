// Makes one failing AWS call with the Go SDK v1 and lets the error out one
// way. Usage: printer CALL MODE ENDPOINT, MODE one of fatal, panic, println.
package main

import (
	"fmt"
	"log"
	"os"

	"github.com/aws/aws-sdk-go/aws"
	"github.com/aws/aws-sdk-go/aws/session"
	"github.com/aws/aws-sdk-go/service/dynamodb"
	"github.com/aws/aws-sdk-go/service/ec2"
	"github.com/aws/aws-sdk-go/service/kms"
	"github.com/aws/aws-sdk-go/service/s3"
	"github.com/aws/aws-sdk-go/service/sts"
)

func main() {
	call, mode, endpoint := os.Args[1], os.Args[2], os.Args[3]
	sess := session.Must(session.NewSession(&aws.Config{
		Endpoint:         aws.String(endpoint),
		Region:           aws.String("us-east-1"),
		S3ForcePathStyle: aws.Bool(true),
		MaxRetries:       aws.Int(0),
	}))
	calls := map[string]func() error{
		"s3-get": func() error {
			_, err := s3.New(sess).GetObject(&s3.GetObjectInput{Bucket: aws.String("example-reports"), Key: aws.String("2026/q3.csv")})
			return err
		},
		"s3-get-missing": func() error {
			_, err := s3.New(sess).GetObject(&s3.GetObjectInput{Bucket: aws.String("example-reports"), Key: aws.String("2026/missing.csv")})
			return err
		},
		"s3-head": func() error {
			_, err := s3.New(sess).HeadObject(&s3.HeadObjectInput{Bucket: aws.String("example-reports"), Key: aws.String("2026/q3.csv")})
			return err
		},
		"s3-list": func() error {
			_, err := s3.New(sess).ListObjectsV2(&s3.ListObjectsV2Input{Bucket: aws.String("example-missing")})
			return err
		},
		"kms-decrypt": func() error {
			_, err := kms.New(sess).Decrypt(&kms.DecryptInput{CiphertextBlob: []byte{1, 2, 3, 4}})
			return err
		},
		"sts-assume-role": func() error {
			_, err := sts.New(sess).AssumeRole(&sts.AssumeRoleInput{
				RoleArn: aws.String("arn:aws:iam::123456789012:role/Deploy"), RoleSessionName: aws.String("deploy")})
			return err
		},
		"sts-identity": func() error {
			_, err := sts.New(sess).GetCallerIdentity(&sts.GetCallerIdentityInput{})
			return err
		},
		"ec2-run": func() error {
			_, err := ec2.New(sess).RunInstances(&ec2.RunInstancesInput{
				ImageId: aws.String("ami-0abcdef1234567890"), MinCount: aws.Int64(1), MaxCount: aws.Int64(1)})
			return err
		},
		"ddb-get": func() error {
			_, err := dynamodb.New(sess).GetItem(&dynamodb.GetItemInput{
				TableName: aws.String("Orders"),
				Key:       map[string]*dynamodb.AttributeValue{"id": {S: aws.String("1")}}})
			return err
		},
	}
	err := calls[call]()
	if err == nil {
		return
	}
	switch mode {
	case "fatal":
		log.Fatal(err)
	case "panic":
		panic(err)
	default:
		fmt.Println(err)
		os.Exit(1)
	}
}
