// Makes one failing AWS call with the Go SDK v2 and lets the error out one
// way. Usage: printer CALL MODE ENDPOINT, MODE one of fatal, panic, println.
package main

import (
	"context"
	"fmt"
	"log"
	"os"

	"github.com/aws/aws-sdk-go-v2/aws"
	"github.com/aws/aws-sdk-go-v2/config"
	"github.com/aws/aws-sdk-go-v2/service/dynamodb"
	ddbtypes "github.com/aws/aws-sdk-go-v2/service/dynamodb/types"
	"github.com/aws/aws-sdk-go-v2/service/ec2"
	"github.com/aws/aws-sdk-go-v2/service/kms"
	"github.com/aws/aws-sdk-go-v2/service/s3"
	"github.com/aws/aws-sdk-go-v2/service/sts"
)

func main() {
	call, mode, endpoint := os.Args[1], os.Args[2], os.Args[3]
	ctx := context.Background()
	resolver := aws.EndpointResolverWithOptionsFunc(func(service, region string, options ...interface{}) (aws.Endpoint, error) {
		return aws.Endpoint{URL: endpoint, HostnameImmutable: true}, nil
	})
	cfg, err := config.LoadDefaultConfig(ctx, config.WithRegion("us-east-1"), config.WithRetryMaxAttempts(1),
		config.WithEndpointResolverWithOptions(resolver))
	if err != nil {
		log.Fatal(err)
	}
	pathStyle := func(o *s3.Options) { o.UsePathStyle = true }
	calls := map[string]func() error{
		"s3-get": func() error {
			_, err := s3.NewFromConfig(cfg, pathStyle).GetObject(ctx, &s3.GetObjectInput{Bucket: aws.String("example-reports"), Key: aws.String("2026/q3.csv")})
			return err
		},
		"s3-get-missing": func() error {
			_, err := s3.NewFromConfig(cfg, pathStyle).GetObject(ctx, &s3.GetObjectInput{Bucket: aws.String("example-reports"), Key: aws.String("2026/missing.csv")})
			return err
		},
		"s3-head": func() error {
			_, err := s3.NewFromConfig(cfg, pathStyle).HeadObject(ctx, &s3.HeadObjectInput{Bucket: aws.String("example-reports"), Key: aws.String("2026/q3.csv")})
			return err
		},
		"s3-list": func() error {
			_, err := s3.NewFromConfig(cfg, pathStyle).ListObjectsV2(ctx, &s3.ListObjectsV2Input{Bucket: aws.String("example-missing")})
			return err
		},
		"kms-decrypt": func() error {
			_, err := kms.NewFromConfig(cfg).Decrypt(ctx, &kms.DecryptInput{CiphertextBlob: []byte{1, 2, 3, 4}})
			return err
		},
		"sts-assume-role": func() error {
			_, err := sts.NewFromConfig(cfg).AssumeRole(ctx, &sts.AssumeRoleInput{
				RoleArn: aws.String("arn:aws:iam::123456789012:role/Deploy"), RoleSessionName: aws.String("deploy")})
			return err
		},
		"sts-identity": func() error {
			_, err := sts.NewFromConfig(cfg).GetCallerIdentity(ctx, &sts.GetCallerIdentityInput{})
			return err
		},
		"ec2-run": func() error {
			_, err := ec2.NewFromConfig(cfg).RunInstances(ctx, &ec2.RunInstancesInput{
				ImageId: aws.String("ami-0abcdef1234567890"), MinCount: aws.Int32(1), MaxCount: aws.Int32(1)})
			return err
		},
		"ddb-get": func() error {
			_, err := dynamodb.NewFromConfig(cfg).GetItem(ctx, &dynamodb.GetItemInput{
				TableName: aws.String("Orders"),
				Key:       map[string]ddbtypes.AttributeValue{"id": &ddbtypes.AttributeValueMemberS{Value: "1"}}})
			return err
		},
	}
	err = calls[call]()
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
